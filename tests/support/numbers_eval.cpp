// Reads one expression a line from standard input and prints parse_count's value for it, or
// "refused": the C++ side of numbers_reference.py, which checks the values against Python's
// integers.
#include <cstdio>
#include <iostream>
#include <string>

#include <parprimes/numbers.h>

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto value = parprimes::parse_count(line);
    if (value)
      std::printf("%llu\n", static_cast<unsigned long long>(*value));
    else
      std::printf("refused\n");
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
