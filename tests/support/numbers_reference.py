#!/usr/bin/env python3
"""Checks parse_count against Python's integers.

Builds a few thousand random expression trees from a fixed seed, writes each as text (blanks
and redundant parentheses at random, `^` or `**`, literals in every form parse_count reads),
computes each tree's value with Python's integers under parse_count's rules, and compares
with what the driver (numbers_eval, one expression a line on standard input) prints.

The rules: every literal and intermediate value must lie within -(2^128 - 1)..2^128 - 1;
`/` truncates toward zero and refuses a zero divisor; a power refuses a negative exponent;
a literal must be whole; the final value must lie in 0..2^64 - 1.

Usage: numbers_reference.py NUMBERS_EVAL
"""
import random
import subprocess
import sys
from fractions import Fraction

SEED = 20261217
CASES = 4000
LIMIT = 2**128 - 1


class Refused(Exception):
    pass


def checked(v):
    if abs(v) > LIMIT:
        raise Refused()
    return v


def power(base, exponent):
    if exponent < 0:
        raise Refused()
    if abs(base) <= 1:
        if base == -1:
            return -1 if exponent % 2 else 1
        return 1 if exponent == 0 else base
    if exponent > 128:  # 2^129 and up already pass the bound
        raise Refused()
    return checked(base**exponent)


def divide(a, b):
    if b == 0:
        raise Refused()
    q = abs(a) // abs(b)
    return -q if (a < 0) != (b < 0) else q


# Precedence levels of the text: an operand printed at a tighter level than it needs is put
# in parentheses.
EXPR, TERM, UNARY, PRIMARY = range(4)


class Literal:
    def __init__(self, rng):
        kind = rng.random()
        if kind < 0.45:
            self.text = str(rng.randrange(0, 20))
        elif kind < 0.6:
            self.text = str(rng.randrange(0, 10**rng.randrange(1, 41)))
            if rng.random() < 0.1:
                self.text = "0" * rng.randrange(1, 4) + self.text
        else:
            whole = str(rng.randrange(0, 100)) if rng.random() < 0.8 else ""
            fraction = "".join(rng.choice("0123456789") for _ in range(rng.randrange(0, 4)))
            if not whole and not fraction:
                fraction = "5"
            exponent = rng.randrange(-3, 45) if rng.random() < 0.9 else rng.randrange(0, 5)
            text = whole + ("." + fraction if fraction else "")
            sign = "-" if exponent < 0 else rng.choice(["", "", "+"])
            if exponent != 0 or rng.random() < 0.7:
                text += rng.choice("eE") + sign + str(abs(exponent))
            self.text = text
        self.level = PRIMARY

    def tokens(self, rng):
        return [self.text]

    def value(self):
        mantissa, _, exponent = self.text.lower().partition("e")
        whole, _, fraction = mantissa.partition(".")
        v = Fraction(int(whole + fraction or "0"), 10 ** len(fraction))
        v *= Fraction(10) ** int(exponent or "0")
        if v.denominator != 1:
            raise Refused()
        return checked(v.numerator)


class Binary:
    # operator: (its level, the level its left operand needs, the right one's)
    SHAPES = {"+": (EXPR, EXPR, TERM), "-": (EXPR, EXPR, TERM),
              "*": (TERM, TERM, UNARY), "/": (TERM, TERM, UNARY),
              "^": (UNARY, PRIMARY, UNARY)}

    def __init__(self, op, left, right):
        self.op, self.left, self.right = op, left, right
        self.level = self.SHAPES[op][0]

    def tokens(self, rng):
        _, left_level, right_level = self.SHAPES[self.op]
        op = self.op if self.op != "^" or rng.random() < 0.6 else "**"
        return (wrapped(self.left, left_level, rng) + [op] +
                wrapped(self.right, right_level, rng))

    def value(self):
        a, b = self.left.value(), self.right.value()
        if self.op == "+":
            return checked(a + b)
        if self.op == "-":
            return checked(a - b)
        if self.op == "*":
            return checked(a * b)
        if self.op == "/":
            return divide(a, b)
        return power(a, b)


class Sign:
    def __init__(self, op, operand):
        self.op, self.operand = op, operand
        self.level = UNARY

    def tokens(self, rng):
        return [self.op] + wrapped(self.operand, UNARY, rng)

    def value(self):
        v = self.operand.value()
        return -v if self.op == "-" else v


def wrapped(node, needed, rng):
    inner = node.tokens(rng)
    if node.level < needed or rng.random() < 0.08:
        return ["("] + inner + [")"]
    return inner


def tree(rng, depth):
    if depth == 0 or rng.random() < 0.25:
        return Literal(rng)
    pick = rng.random()
    if pick < 0.12:
        return Sign(rng.choice("-+"), tree(rng, depth - 1))
    if pick < 0.32:
        # Powers mostly of small numbers, so that many stay in range.
        base = tree(rng, depth - 1) if rng.random() < 0.4 else Literal(rng)
        exponent = Literal(rng) if rng.random() < 0.7 else tree(rng, min(depth - 1, 1))
        return Binary("^", base, exponent)
    return Binary(rng.choice("+-*/"), tree(rng, depth - 1), tree(rng, depth - 1))


def case(rng):
    node = tree(rng, rng.randrange(1, 6))
    text = ""
    for token in node.tokens(rng):
        if text:
            text += rng.choice(["", "", "", " ", "\t", "  "])
        text += token
    try:
        value = node.value()
        expected = str(value) if 0 <= value < 2**64 else "refused"
    except Refused:
        expected = "refused"
    # A few texts broken on purpose: always refused, whatever their value.
    broken = rng.random()
    if broken < 0.02:
        return "(" + text, "refused"
    if broken < 0.04:
        return text + ")", "refused"
    if broken < 0.05:
        return text + " 1", "refused"
    if broken < 0.06:
        return " " + text, "refused"
    return text, expected


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rng = random.Random(SEED)
    cases = [case(rng) for _ in range(CASES)]
    run = subprocess.run([sys.argv[1]], input="".join(t + "\n" for t, _ in cases),
                         capture_output=True, text=True, timeout=60, check=True)
    got = run.stdout.splitlines()
    if len(got) != len(cases):
        sys.exit(f"numbers_eval printed {len(got)} lines for {len(cases)} expressions")
    wrong = [(t, e, g) for (t, e), g in zip(cases, got) if e != g]
    for text, expected, actual in wrong[:20]:
        print(f"{text!r}: Python {expected}, parse_count {actual}")
    accepted = sum(e != "refused" for _, e in cases)
    print(f"{len(cases) - len(wrong)} passed, {len(wrong)} failed "
          f"({accepted} accepted and {len(cases) - accepted} refused by Python)")
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()
