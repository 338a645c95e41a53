/*
 * Builds charts as plain strings. Scale turns values into pixels, nice_ticks and tick_label supply
 * the axis values and their labels, and Svg appends one element per call to body_. Call order
 * therefore matters: a later element is painted over an earlier one. str() wraps what has been
 * drawn so far and changes nothing, so drawing can go on after it.
 */
#include "output/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <parprimes/text.h>

namespace parprimes::report {

std::string html_escape(std::string_view text) {
  // Control characters are spelled out before the loop, so whatever that step writes is itself
  // escaped.
  const std::string plain = text::escape_controls(text);
  std::string out;
  out.reserve(plain.size());
  for (const char c : plain) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

double Scale::operator()(double value) const {
  double low = domain_low, high = domain_high, at = value;
  // The value must be above 0 here too, as the domain must. Over a domain of 1 to 16, the value 4
  // becomes (2 - 0) / (4 - 0), halfway along the range.
  if (log2) {
    low = std::log2(low);
    high = std::log2(high);
    at = std::log2(at);
  }
  // Equal ends would make the division below 0 / 0 or infinite.
  if (high == low) return (range_low + range_high) / 2;
  // Nothing is clamped: a value outside the domain lands outside the range in proportion.
  return range_low + (at - low) / (high - low) * (range_high - range_low);
}

std::vector<double> nice_ticks(double low, double high, int most) {
  if (high < low) std::swap(low, high);
  // Written as a negation so that a NaN end returns here as well, before the logarithm.
  if (!(high > low)) return {low};
  most = std::max(most, 2);
  // N ticks span N - 1 steps. For 0 to 10 with 6 ticks, rough is 2 and power 1, so the step is 2
  // and the ticks are 0, 2, 4, 6, 8 and 10.
  const double rough = (high - low) / (most - 1);
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  // Stands when rough is above 5 * power: 0 to 35 with 6 ticks gives rough 7, so the step is 10.
  double step = 10 * power;
  for (const double factor : {1.0, 2.0, 5.0}) {
    // A little slack: 0.2 computed as 0.2000000001 still counts as 2 * 0.1.
    if (factor * power >= rough * (1 - 1e-9)) {
      step = factor * power;
      break;
    }
  }
  // Each value rounded to the step's decimals: 3 * 0.1 reads 0.3, not 0.30000000000000004.
  const double scale = std::pow(10.0, std::max(0.0, -std::floor(std::log10(step))));
  std::vector<double> ticks;
  // Keeps a tick that belongs exactly on low or high from being lost to rounding error.
  const double slack = step * 1e-9;
  // k counts whole steps from zero, so each tick is one product and errors do not add up. Adding
  // 0.0 turns a negative zero into plain 0.
  for (double k = std::ceil((low - slack) / step); k * step <= high + slack; ++k)
    ticks.push_back(std::round(k * step * scale) / scale + 0.0);
  return ticks;
}

std::string tick_label(double value) {
  char text[32];
  // Rounding noise around zero is labelled 0 instead of something like 1e-17.
  std::snprintf(text, sizeof text, "%.6g", std::abs(value) < 1e-12 ? 0.0 : value);
  return text;
}

namespace {

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

Svg::Svg(double width, double height, std::string_view label, std::string_view description) {
  head_ = "<svg viewBox=\"0 0 " + number(width) + " " + number(height) +
          "\" role=\"img\" aria-label=\"" + html_escape(label) + "\"><title>" + html_escape(label) +
          "</title><desc>" + html_escape(description) + "</desc>";
}

void Svg::line(double x1, double y1, double x2, double y2, std::string_view style) {
  body_ += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
           "\" y2=\"" + number(y2) + "\" " + std::string(style) + "/>";
}

void Svg::path(const std::vector<std::pair<double, double>>& points, std::string_view style) {
  if (points.size() < 2) return;
  std::string d;
  // An empty d marks the first point: (0, 0) and (10, 5) give "M0.0 0.0 L10.0 5.0".
  for (const auto& [x, y] : points) d += (d.empty() ? "M" : " L") + number(x) + " " + number(y);
  body_ += "<path d=\"" + d + "\" fill=\"none\" " + std::string(style) + "/>";
}

void Svg::rect(double x, double y, double width, double height, std::string_view style) {
  body_ += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(width) +
           "\" height=\"" + number(height) + "\" " + std::string(style) + "/>";
}

void Svg::marker(double x, double y, Shape shape, double size, std::string_view style,
                 std::string_view tip) {
  // The shapes differ a little in extent: at size 10 the circle's radius is 5, the square's side
  // 9, and the diamond reaches 6 above and below the centre.
  const double r = size / 2;
  std::string element;
  switch (shape) {
    case Shape::circle:
      element =
          "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"" + number(r) + "\" ";
      break;
    case Shape::square:
      element = "<rect x=\"" + number(x - r * 0.9) + "\" y=\"" + number(y - r * 0.9) +
                "\" width=\"" + number(r * 1.8) + "\" height=\"" + number(r * 1.8) + "\" ";
      break;
    case Shape::triangle:
      element = "<path d=\"M" + number(x) + " " + number(y - r * 1.1) + " L" +
                number(x + r * 1.05) + " " + number(y + r * 0.8) + " L" + number(x - r * 1.05) +
                " " + number(y + r * 0.8) + " Z\" ";
      break;
    case Shape::diamond:
      element = "<path d=\"M" + number(x) + " " + number(y - r * 1.2) + " L" + number(x + r) + " " +
                number(y) + " L" + number(x) + " " + number(y + r * 1.2) + " L" + number(x - r) +
                " " + number(y) + " Z\" ";
      break;
  }
  element += std::string(style);
  // Each element above is left unclosed so that it can end here either way. The closing tag's name
  // is the text between "<" and the first space, so an element must start with its name and a
  // space.
  body_ += tip.empty() ? element + "/>"
                       : element + "><title>" + html_escape(tip) + "</title></" +
                             element.substr(1, element.find(' ') - 1) + ">";
}

void Svg::text(double x, double y, std::string_view words, std::string_view anchor,
               std::string_view style) {
  body_ += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" +
           std::string(anchor) + "\"";
  if (!style.empty()) body_.append(" ").append(style);
  body_.append(">").append(html_escape(words)).append("</text>");
}

std::string Svg::str() const {
  return head_ + body_ + "</svg>";
}

}  // namespace parprimes::report
