/// @file  svg.h
/// @brief The small SVG writer of the HTML page's charts (charts.h): HTML escaping of every
///        text from outside, linear and base-2 logarithmic scales, tick values at round
///        numbers, and the elements the charts draw (lines, paths, markers, text), written as
///        inline SVG for an HTML page: no namespace declaration, no link to anything outside.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parprimes::report {

/// `text` as HTML text or a quoted attribute value: & < > " ' as entities, and control
/// characters as text::escape_controls writes them ("\n", "\x01"), so no text from outside
/// (a program path, a CPU name, a command line) can become markup.
std::string html_escape(std::string_view text);

/// Maps a domain [domain_low, domain_high] onto a range of pixels [range_low, range_high]
/// (either may run downwards), linearly or, with `log2`, by the base-2 logarithm (the domain
/// then above 0). A domain of one point maps to the middle of the range.
struct Scale {
  double domain_low = 0, domain_high = 1;
  double range_low = 0, range_high = 1;
  bool log2 = false;
  double operator()(double value) const;
};

/// At most `most` (at least 2) tick values inside [low, high], at the multiples of a step of
/// 1, 2 or 5 times a power of ten, the smallest such step that keeps them within `most`;
/// {low} when low == high. Values are rounded to the step, so 0.1 * 3 reads 0.3.
std::vector<double> nice_ticks(double low, double high, int most = 6);

/// A tick's label: the shortest decimal form of up to 6 significant digits ("0.3", "10").
std::string tick_label(double value);

/// The shapes of the markers, each a second cue beside a series' colour.
enum class Shape { circle, square, triangle, diamond };

/// One chart as an SVG element: its size (the viewBox; it scales to its box's width), and a
/// text alternative for readers who cannot see it (aria-label, <title> and <desc>). Every
/// text given is escaped. `style` arguments are raw attribute text the charts write
/// themselves (class, stroke, fill), never text from outside.
class Svg {
 public:
  Svg(double width, double height, std::string_view label, std::string_view description);

  void line(double x1, double y1, double x2, double y2, std::string_view style);
  /// A line through `points` (none drawn for fewer than two).
  void path(const std::vector<std::pair<double, double>>& points, std::string_view style);
  void rect(double x, double y, double width, double height, std::string_view style);
  /// A marker of `size` pixels across centred on (x, y), with a tooltip when `tip` is given.
  void marker(double x, double y, Shape shape, double size, std::string_view style,
              std::string_view tip = {});
  /// Text at (x, y); `anchor` is start, middle or end.
  void text(double x, double y, std::string_view words, std::string_view anchor = "start",
            std::string_view style = {});

  /// The whole <svg> element.
  std::string str() const;

 private:
  std::string head_;
  std::string body_;
};

}  // namespace parprimes::report
