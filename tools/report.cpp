/*
 * Builds an evaluation report in memory: one HTML page with inline SVG charts, and the PNG files
 * it shows. reportFiles is the way in; it has page join the sections from the tally, the answers
 * and the networks' progress lines, then encodes the pictures under the names that the page refers
 * to. reportBytesAtMost bounds the size of the same files without needing answers or networks.
 * earlierReport recognises a folder written from this code by its file names and the generator
 * tag, so the names, the tag and that check must change together.
 */
#include "tools/report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <regex>

#include "dataset/picture_files.h"
#include "dataset/training_file.h"
#include "engine/constants.h"
#include "engine/convolution.h"
#include "engine/layer.h"
#include "engine/volume.h"
#include "platform/file_system.h"
#include "recognizer/classification.h"
#include "recognizer/filter_pictures.h"
#include "recognizer/group_network.h"

namespace {

// page writes this text into the generator tag and earlierReport looks for the same text, so a
// folder whose page carries another one does not count as an earlier report and will not be
// replaced.
constexpr const char* GENERATOR = "nnet evaluate --report";
constexpr int32_t PICTURE_SCALE = 3;  // pixels a test picture's pixel
// Bounds on what the page and a group's filters take, for the space a report
// sets aside: about twice what the page takes with one picture (115 kB) and
// what each further picture adds (1.2 kB at most), and four times a filters
// picture (1.8 kB).
constexpr uint64_t PAGE_BYTES_AT_MOST = 240000;
// Counted once for each picture shown, on top of PAGE_BYTES_AT_MOST: 10 pictures allow 240000 + 10
// * 2500 = 265000 bytes for the page.
constexpr uint64_t PICTURE_PAGE_BYTES_AT_MOST = 2500;
constexpr uint64_t FILTERS_BYTES_AT_MOST = 8192;

// The palette, also in the page's style sheet.
constexpr const char* ACCENT = "#2f6f6b";
constexpr const char* ACCENT_SOFT = "#b7d3cf";

// printf into a string of the right size. vsnprintf runs twice, first without a buffer to learn
// the length and then to write; the first run uses up `args`, so the second needs the copy. A
// pattern that cannot be formatted gives an empty string.
std::string format(const char* pattern, ...) {
  va_list args, again;
  va_start(args, pattern);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, pattern, args);
  va_end(args);
  // One byte more than the text, for the terminating zero that vsnprintf writes; the resize below
  // takes it off again. "test-0007.png" has 13 characters and needs 14 bytes here.
  std::string text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size(), pattern, again);
  va_end(again);
  text.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return text;
}

// Makes plain text fit for HTML, both between tags and inside quoted attributes, which is why the
// two quote characters are replaced as well. The input is read once and the output never again, so
// the "&" of an added "&lt;" is not escaped a second time. Text that is already HTML must not go
// through here.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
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

// "94.0%", as the command prints it but without the padding.
std::string percent(uint32_t part, uint32_t whole) {
  std::string text = percentText(part, whole);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

// Four digits at least: 7 gives "test-0007.png" and 12345 gives "test-12345.png". The pattern in
// earlierReport accepts just this form; a name outside it would keep a later run from replacing
// the folder.
std::string pictureName(uint32_t index) {
  return format("test-%04u.png", index);
}

// The pattern in earlierReport takes exactly two digits here, which holds for groups 0 to 99.
std::string filtersName(int32_t group) {
  return format("filters-%02d.png", group);
}

// A negative group stands for a record that got no answer; classLabel is not asked about it.
std::string labelOf(int32_t group, int32_t classInGroup) {
  return group < 0 ? "no answer" : classLabel(group, classInGroup);
}

// A class name as the page shows it: whole, in a span of class "name" that
// the style sheet lets wrap at the name's spaces only. The names are the
// program's own labels, which have spaces between their words.
std::string nameHtml(const std::string& label, const char* classes = "name") {
  // Only the opening tag goes through format; the label is joined on, so a per cent sign in it is
  // not taken for a conversion. Callers that pass their own `classes` must keep "name" among them,
  // or the wrapping rule is lost.
  return format("<span class=\"%s\">", classes) + escaped(label) + "</span>";
}

// The heat maps' colour for a share of 0 to 1: from the page's paper to a
// deep shade of the accent.
std::string heatColour(double share) {
  // The two ends are also the ends of the .scale gradient in the style sheet, which serves as the
  // map's legend. The square root lifts small shares: 0.25 becomes 0.5, halfway between the ends,
  // which gives #88a4a0.
  const double low[3] = {0xf3, 0xf2, 0xed}, high[3] = {0x1d, 0x55, 0x52};
  const double t = std::sqrt(std::clamp(share, 0.0, 1.0));  // small shares still show
  int rgb[3];
  for (int k = 0; k < 3; ++k)
    rgb[k] = static_cast<int>(std::lround(low[k] + (high[k] - low[k]) * t));
  return format("#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
}

// Text on a heat map cell: dark on light cells, white on dark ones.
const char* textOn(double share) {
  // Uses the same square root as heatColour, so the text changes with the colour really drawn: the
  // limit lies at a share of 0.55 * 0.55 = 0.3025, so 30% has dark text and 31% white.
  return std::sqrt(std::clamp(share, 0.0, 1.0)) > 0.55 ? "#ffffff" : "#1f2a30";
}

// ---- pictures ---------------------------------------------------------------

// The group's filters as filtersPicture draws them, as a PNG file.
std::vector<uint8_t> filtersPng(const ConvolutionLayer& conv) {
  // The four channels passed on mean that filtersPicture's pixels are red, green, blue and alpha,
  // row by row without gaps.
  const FiltersPicture picture = filtersPicture(conv);
  return encodePng(picture.width, picture.height, 4, picture.rgba.data());
}

// A test record's picture, each pixel PICTURE_SCALE pixels square.
std::vector<uint8_t> recordPng(const uint8_t* record) {
  const int32_t side = 32 * PICTURE_SCALE;
  std::vector<uint8_t> rgb(static_cast<size_t>(side) * side * 3);
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      // The division comes before the multiplication on purpose: it drops the position within the
      // enlarged pixel. With a scale of 3, x = y = 95 gives 31 * 32 + 31 = 1023, the last pixel of
      // a plane. The record keeps each colour in a plane of its own, so the one index q serves all
      // three.
      const size_t q = static_cast<size_t>(y / PICTURE_SCALE * 32 + x / PICTURE_SCALE);
      uint8_t* p = &rgb[(static_cast<size_t>(y) * side + x) * 3];
      p[0] = record[offsetof(ImageRecord, redPlane) + q];
      p[1] = record[offsetof(ImageRecord, greenPlane) + q];
      p[2] = record[offsetof(ImageRecord, bluePlane) + q];
    }
  return encodePng(side, side, 3, rgb.data());
}

// ---- charts -----------------------------------------------------------------

// Exactly right and right group, per group, as bars over a 0 to 100% scale.
std::string accuracyChart(const EvaluationTally& tally) {
  // The plot is what the margins leave, 1042 by 210 units. SVG's y grows downwards, so a share v
  // lies at top + plotHeight * (1 - v): the 25% line is at 26 + 210 * 0.75 = 183.5. The bars use
  // the same formula for their upper edge and plotHeight * v for their height, so they stand on
  // the 0% line.
  const double width = 1096, height = 270, left = 46, right = 8, top = 26, bottom = 34;
  const double plotWidth = width - left - right, plotHeight = height - top - bottom;
  const double slot = plotWidth / GROUP_COUNT;
  std::string svg = format(
      "<svg class=\"chart\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" aria-label=\"Accuracy per "
      "group\">\n",
      width, height);
  for (int p = 0; p <= 100; p += 25) {
    const double y = top + plotHeight * (1 - p / 100.0);
    svg += format(
        "<line x1=\"%.0f\" x2=\"%.0f\" y1=\"%.1f\" y2=\"%.1f\" class=\"grid\"/>"
        "<text x=\"%.0f\" y=\"%.1f\" class=\"axis\" text-anchor=\"end\">%d%%</text>\n",
        left, width - right, y, y, left - 8, y + 4, p);
  }
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    const GroupTally& t = tally.byGroup[static_cast<size_t>(g)];
    const double x = left + slot * g;
    svg += format("<text x=\"%.1f\" y=\"%.0f\" class=\"axis\" text-anchor=\"middle\">%d</text>\n",
                  x + slot / 2, height - bottom + 18, g);
    // A group without test records keeps its number on the axis but gets no bars, and the
    // divisions below never see a zero.
    if (t.records == 0) continue;
    const double rightGroup = static_cast<double>(t.rightGroup) / t.records;
    const double exact = static_cast<double>(t.exact) / t.records;
    const double bar = slot * 0.62;
    svg += format(
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" rx=\"2\" fill=\"%s\">"
        "<title>group %d: right group %s</title></rect>\n",
        x + (slot - bar) / 2, top + plotHeight * (1 - rightGroup), bar, plotHeight * rightGroup,
        ACCENT_SOFT, g, percent(t.rightGroup, t.records).c_str());
    // The narrower bar is written after the wide one, because SVG paints later shapes over earlier
    // ones; the other way round the right group's bar would hide it.
    const double inner = bar * 0.6;
    svg += format(
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" rx=\"2\" fill=\"%s\">"
        "<title>group %d: exactly right %s</title></rect>\n",
        x + (slot - inner) / 2, top + plotHeight * (1 - exact), inner, plotHeight * exact, ACCENT,
        g, percent(t.exact, t.records).c_str());
    // The number is the exactly right share, but it stands above the taller of the two bars so
    // that neither runs through it.
    svg += format("<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%s</text>\n",
                  x + slot / 2, top + plotHeight * (1 - std::max(exact, rightGroup)) - 6,
                  percent(t.exact, t.records).c_str());
  }
  return svg + "</svg>\n";
}

// Rows: the records' true groups; columns: the answered groups, and a
// column for records without an answer where there are any.
std::string groupConfusionChart(const EvaluationTally& tally) {
  bool unanswered = false;
  // Each row has one entry past the groups, at index GROUP_COUNT, for records without an answer.
  // One such record in any row is enough to give the whole chart the extra column.
  for (const auto& row : tally.groupConfusion) unanswered = unanswered || row[GROUP_COUNT] != 0;
  const int32_t columns = GROUP_COUNT + (unanswered ? 1 : 0);
  const double cell = 25, left = 34, top = 30;
  const double width = left + cell * columns + 4, height = top + cell * GROUP_COUNT + 4;
  std::string svg = format(
      "<svg class=\"heat\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
      "aria-label=\"Group confusion\">\n",
      width, height, width, height);
  for (int32_t c = 0; c < columns; ++c)
    svg += format("<text x=\"%.1f\" y=\"%.0f\" class=\"axis\" text-anchor=\"middle\">%s</text>\n",
                  left + cell * c + cell / 2, top - 9,
                  c < GROUP_COUNT ? std::to_string(c).c_str() : "none");
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    const double y = top + cell * g;
    svg += format("<text x=\"%.0f\" y=\"%.1f\" class=\"axis\" text-anchor=\"end\">%d</text>\n",
                  left - 8, y + cell / 2 + 4, g);
    const uint32_t records = tally.byGroup[static_cast<size_t>(g)].records;
    for (int32_t c = 0; c < columns; ++c) {
      const uint32_t count = tally.groupConfusion[static_cast<size_t>(g)][static_cast<size_t>(c)];
      // A share of the row, that is of the true group's records, not of the column. A group
      // without records has zero shares throughout, and its row is drawn in the lightest colour.
      const double share = records == 0 ? 0.0 : static_cast<double>(count) / records;
      // Each square is drawn one unit inside its cell, which leaves gaps of two: column 2 covers
      // 85 to 108 and column 3 starts at 110. The strings made for the c_str() arguments live
      // until the statement ends, so format can still read them.
      svg += format(
          "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"%s>"
          "<title>group %d answered as %s: %u of %u</title></rect>\n",
          left + cell * c + 1, y + 1, cell - 2, cell - 2, heatColour(share).c_str(),
          c == g && records != 0 ? " class=\"diagonal\"" : "", g,
          c < GROUP_COUNT ? ("group " + std::to_string(c)).c_str() : "no group", count, records);
    }
  }
  return svg + "</svg>\n";
}

// The five pairs of groups most often mixed up: the records of a group
// answered with another group's class, most first.
std::string mixedUpGroups(const EvaluationTally& tally) {
  struct Pair {
    int32_t group, answered;
    uint32_t count;
  };
  // The pairs have a direction: group 3 answered as 7 and group 7 answered as 3 are two entries
  // with counts of their own. The column for records without an answer is not visited, so those
  // records never show up as a mix-up.
  std::vector<Pair> pairs;
  for (int32_t g = 0; g < GROUP_COUNT; ++g)
    for (int32_t a = 0; a < GROUP_COUNT; ++a)
      if (const uint32_t n = tally.groupConfusion[static_cast<size_t>(g)][static_cast<size_t>(a)];
          a != g && n != 0)
        pairs.push_back({g, a, n});
  if (pairs.empty())
    return "<p class=\"note mixed\">No picture was answered in another group.</p>\n";
  // Stable, so that pairs with equal counts stay in the order of group and answered group, and the
  // same tally gives the same list each time.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& x, const Pair& y) { return x.count > y.count; });
  // The minimum keeps resize from growing a shorter list, which would add entries of group 0
  // answered as 0 with a count of 0.
  pairs.resize(std::min<size_t>(pairs.size(), 5));
  std::string html = "<h3 class=\"mixed\">Most often mixed up</h3>\n<ol class=\"mixed\">\n";
  for (const Pair& p : pairs) {
    const uint32_t records = tally.byGroup[static_cast<size_t>(p.group)].records;
    html += format(
        "<li><span class=\"pair\"><a href=\"#group-%d\">group %d</a> as "
        "<a href=\"#group-%d\">group %d</a></span>: %u of %u pictures (%s)</li>\n",
        p.group, p.group, p.answered, p.answered, p.count, records,
        percent(p.count, records).c_str());
  }
  return html + "</ol>\n";
}

// The group's 5 x 5 table of true classes (rows) and answered classes, of
// the records answered in their own group.
std::string classConfusionTable(const EvaluationTally& tally, int32_t group) {
  const auto& confusion = tally.classConfusion[static_cast<size_t>(group)];
  std::string html = "<table class=\"classes\">\n<tr><th></th>";
  for (int32_t k = 0; k < CLASSES_PER_GROUP; ++k)
    html += format("<th title=\"%s\">%d</th>", escaped(classLabel(group, k)).c_str(), k);
  html += "</tr>\n";
  for (int32_t k = 0; k < CLASSES_PER_GROUP; ++k) {
    // The shares are taken of the row's own sum and not of the group's records, since the table
    // leaves out records answered in other groups. A row of 6, 2, 0, 0, 0 has the sum 8 and the
    // shares 0.75 and 0.25; cells with a count of zero stay blank.
    uint32_t row = 0;
    for (uint32_t n : confusion[static_cast<size_t>(k)]) row += n;
    html +=
        format("<tr><th class=\"label\">%d&nbsp;", k) + nameHtml(classLabel(group, k)) + "</th>";
    for (int32_t a = 0; a < CLASSES_PER_GROUP; ++a) {
      const uint32_t count = confusion[static_cast<size_t>(k)][static_cast<size_t>(a)];
      const double share = row == 0 ? 0.0 : static_cast<double>(count) / row;
      html += format("<td style=\"background:%s;color:%s\">%s</td>", heatColour(share).c_str(),
                     textOn(share), count == 0 ? "" : std::to_string(count).c_str());
    }
    html += "</tr>\n";
  }
  return html + "</table>\n";
}

// The mean training errors of the progress lines ("case STEP err=MEAN"),
// as (step, error) points.
std::vector<std::pair<double, double>> errorPoints(const std::string& lines) {
  std::vector<std::pair<double, double>> points;
  for (size_t at = 0; at < lines.size();) {
    // Without a line break left, find returns npos and the minimum makes the text's end the line's
    // end, so a last line that is not terminated is read too. `at` then moves past the end and the
    // loop stops.
    const size_t end = std::min(lines.find('\n', at), lines.size());
    long step = 0;
    double error = 0;
    // Both numbers must be there, so lines of any other form are passed over: "case 500 err=0.25"
    // gives the point (500, 0.25). sscanf also reads "nan" and "inf", which would spoil the shared
    // scale and the coordinates, hence the check for finite values.
    if (std::sscanf(lines.substr(at, end - at).c_str(), "case %ld err=%lf", &step, &error) == 2 &&
        std::isfinite(error))
      points.emplace_back(static_cast<double>(step), error);
    at = end + 1;
  }
  return points;
}

// The one scale of every group's error curve, so that the curves compare:
// the steps from 0 to the last step of any group, the error from 0 to the
// next step of 1, 2 or 5 times a power of ten above the highest error of any
// group.
struct CurveScale {
  // `top` is a divisor in errorCurve, so it starts at 1 and is replaced only by a value above
  // zero.
  double lastStep = 0, top = 1;
};

CurveScale curveScale(const SavedNetworks& networks) {
  double lastStep = 0, highest = 0;
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    // A group without filters gets no curve in groupCard, so its progress lines must not stretch
    // the scale of the others.
    if (filtersOf(networks.bank.networks[static_cast<size_t>(g)]) == nullptr) continue;
    for (const auto& [step, error] : errorPoints(networks.progress[static_cast<size_t>(g)])) {
      lastStep = std::max(lastStep, step);
      highest = std::max(highest, error);
    }
  }
  CurveScale scale{lastStep, 1};
  // With a highest error of 0.37 the power of ten below it is 0.1; 0.1 and 0.2 are too small, so
  // `top` becomes 0.5. The factor 10 is for values such as 0.7, which ends at 1. When no error is
  // above zero, log10 has nothing to work on and `top` stays 1.
  if (highest > 0) {
    const double power = std::pow(10.0, std::floor(std::log10(highest)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
      if (m * power >= highest) {
        scale.top = m * power;
        break;
      }
  }
  return scale;
}

// The group's mean training error over the steps, on the shared scale.
std::string errorCurve(const std::string& lines, const CurveScale& scale) {
  const std::vector<std::pair<double, double>> points = errorPoints(lines);
  // Returning here also guarantees at least one point below, which the pop_back on `path` relies
  // on.
  if (points.empty()) return "<p class=\"none\">no progress lines</p>\n";
  const double width = 270, height = 150, left = 38, right = 10, top = 10, bottom = 24;
  const double plotWidth = width - left - right, plotHeight = height - top - bottom;
  std::string svg = format(
      "<svg class=\"curve\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" aria-label=\"Training "
      "error\">\n",
      width, height);
  // Three grid lines, from the top down: the full scale, half of it and zero. With a `top` of 0.5
  // they are labelled 0.5, 0.25 and 0.
  for (int i = 0; i <= 2; ++i) {
    const double y = top + plotHeight * i / 2;
    svg += format(
        "<line x1=\"%.0f\" x2=\"%.0f\" y1=\"%.1f\" y2=\"%.1f\" class=\"grid\"/>"
        "<text x=\"%.0f\" y=\"%.1f\" class=\"axis\" text-anchor=\"end\">%g</text>\n",
        left, width - right, y, y, left - 6, y + 4, scale.top * (2 - i) / 2);
  }
  svg += format(
      "<text x=\"%.0f\" y=\"%.0f\" class=\"axis\">0</text>"
      "<text x=\"%.0f\" y=\"%.0f\" class=\"axis\" text-anchor=\"end\">%.0f steps</text>\n",
      left, height - 6, width - right, height - 6, scale.lastStep);
  // The plot is 222 by 116 units. With a last step of 1000 and a `top` of 0.5, the point (500,
  // 0.25) lands at x = 38 + 111 = 149 and y = 10 + 58 = 68. If the last step is 0, every point
  // goes to the left edge instead of dividing by zero.
  std::string path;
  for (const auto& [step, error] : points)
    path +=
        format("%.1f,%.1f ", left + plotWidth * (scale.lastStep > 0 ? step / scale.lastStep : 0),
               top + plotHeight * (1 - error / scale.top));
  // Each point was added with a space after it; this takes off the last one.
  path.pop_back();
  svg += format(
      "<polyline points=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"2\" "
      "stroke-linejoin=\"round\"/>\n",
      path.c_str(), ACCENT);
  return svg + "</svg>\n";
}

// ---- the page -----------------------------------------------------------------

constexpr const char* STYLE = R"(
:root {
  --paper: #f6f5f1; --card: #ffffff; --ink: #1f2a30; --muted: #66717a; --line: #e4e2db;
  --accent: #2f6f6b; --accent-soft: #b7d3cf; --right: #2e7d4f; --wrong: #b5483b;
}
* { box-sizing: border-box; }
html { background: var(--paper); }
body {
  margin: 0; color: var(--ink);
  font: 15px/1.5 system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
}
main { max-width: 1160px; margin: 0 auto; padding: 44px 32px 64px; }
h1 { font-size: 30px; font-weight: 650; letter-spacing: -0.01em; margin: 0 0 6px; }
h2 { font-size: 19px; font-weight: 620; margin: 44px 0 6px; }
p { margin: 0 0 12px; }
.lead { color: var(--muted); margin-bottom: 28px; }
.note { color: var(--muted); font-size: 14px; max-width: 60em; }
code { font: 13px/1.4 ui-monospace, "SFMono-Regular", Menlo, Consolas, monospace; }
.figures { display: grid; grid-template-columns: repeat(3, 1fr); gap: 16px; }
.card {
  background: var(--card); border: 1px solid var(--line); border-radius: 12px;
  padding: 18px 20px;
}
.figure .value {
  font-size: 38px; font-weight: 650; color: var(--accent); line-height: 1.15;
  font-variant-numeric: tabular-nums;
}
.figure .what { font-weight: 560; }
.figure .count { color: var(--muted); font-size: 14px; }
details { margin-top: 14px; }
summary { cursor: pointer; color: var(--muted); font-size: 14px; }
pre {
  background: var(--card); border: 1px solid var(--line); border-radius: 8px; padding: 12px 16px;
  font: 13px/1.45 ui-monospace, "SFMono-Regular", Menlo, Consolas, monospace; overflow-x: auto;
}
svg { display: block; }
/* Class names are shown whole: where they do not fit they wrap at their
   spaces, never inside a word, and nothing cuts them short. */
.name { white-space: normal; overflow-wrap: normal; word-break: normal; hyphens: manual; }
svg .grid { stroke: var(--line); stroke-width: 1; }
svg text { font-family: inherit; font-size: 11px; fill: var(--muted); }
svg text.value { fill: var(--ink); font-size: 10.5px; font-variant-numeric: tabular-nums; }
svg .diagonal { stroke: var(--accent); stroke-width: 1; }
.chart { width: 100%; height: auto; }
.legend { display: flex; gap: 20px; color: var(--muted); font-size: 13px; margin-bottom: 6px; }
.legend span::before {
  content: ""; display: inline-block; width: 11px; height: 11px; border-radius: 2px;
  margin-right: 6px; vertical-align: -1px; background: var(--swatch);
}
.split { display: flex; gap: 32px; align-items: flex-start; }
.split > svg { flex: none; }
.scale {
  width: 180px; height: 10px; border-radius: 5px; margin: 4px 0 2px;
  background: linear-gradient(to right, #f3f2ed, #8fb1ad 25%, #1d5552);
}
.scale-ends { display: flex; justify-content: space-between; width: 180px; color: var(--muted);
  font-size: 12px; }
h3.mixed { font-size: 14px; font-weight: 620; margin: 26px 0 6px; }
ol.mixed { margin: 0; padding-left: 20px; font-size: 14px; font-variant-numeric: tabular-nums; }
ol.mixed li { margin-bottom: 6px; }
ol.mixed .pair { font-weight: 560; }
a { color: var(--accent); text-decoration: none; }
a:hover { text-decoration: underline; }
.groups { display: grid; grid-template-columns: repeat(2, 1fr); gap: 16px; }
.group h3 { font-size: 16px; font-weight: 620; margin: 0; white-space: nowrap; }
.group header { display: flex; justify-content: space-between; align-items: baseline; gap: 12px; }
.group .score { color: var(--muted); font-size: 13px; font-variant-numeric: tabular-nums; }
.group .labels { color: var(--muted); font-size: 13px; margin: 2px 0 12px; }
/* The class table takes what the curve leaves (its names wrap where the
   card is too narrow); every curve is drawn at the same size. */
.group .panels {
  display: grid; grid-template-columns: auto 230px; column-gap: 18px; align-items: start;
  justify-content: start;
}
.group .panel-title { font-size: 12px; color: var(--muted); margin-bottom: 4px; }
.curve { width: 100%; height: auto; }
table.classes { border-collapse: separate; border-spacing: 2px; font-size: 12px; }
table.classes th { font-weight: 500; color: var(--muted); padding: 0 4px; }
table.classes th.label { text-align: left; }
table.classes td { width: 26px; height: 22px; text-align: center; border-radius: 3px;
  font-variant-numeric: tabular-nums; }
.filters img { image-rendering: pixelated; display: block; margin-top: 2px; }
.none { color: var(--muted); font-size: 13px; }
/* Ten pictures to a row, each column at least as wide as its longest word;
   where the row is wider than the window it scrolls on its own. */
.picture-rows { overflow-x: auto; padding: 3px; margin: 0 -3px; }
.pictures {
  display: grid; grid-template-columns: repeat(10, minmax(min-content, 1fr)); gap: 16px 12px;
}
.pictures figure { margin: 0; min-width: 80px; font-size: 12px; line-height: 1.35; }
.pictures img {
  display: block; width: 100%; max-width: 96px; height: auto; aspect-ratio: 1;
  image-rendering: pixelated; border-radius: 4px; outline: 3px solid var(--right);
  outline-offset: 0;
}
.pictures .wrong img { outline-color: var(--wrong); }
.pictures figcaption { margin-top: 6px; }
.pictures .answer { font-weight: 560; }
.pictures .mark { font-weight: 700; margin-right: 3px; color: var(--right); }
.pictures .wrong .mark { color: var(--wrong); }
.pictures .score { color: var(--muted); font-variant-numeric: tabular-nums; }
.pictures .truth { color: var(--wrong); }
footer { margin-top: 48px; color: var(--muted); font-size: 13px; }
/* Narrower windows: the group cards, and then the figures, one below the
   other. */
@media (max-width: 1120px) {
  .groups { grid-template-columns: minmax(0, 1fr); }
}
@media (max-width: 900px) {
  .figures { grid-template-columns: minmax(0, 1fr); }
  .split { flex-wrap: wrap; }
}
)";

// `what` goes into the page unescaped, so it has to be valid HTML already; page passes only fixed
// texts.
std::string figureCard(const char* what, uint32_t part, uint32_t whole) {
  return format(
      "<div class=\"card figure\"><div class=\"value\">%s</div><div class=\"what\">%s</div>"
      "<div class=\"count\">%u of %u</div></div>\n",
      percent(part, whole).c_str(), what, part, whole);
}

// One group's card. Two things can be missing independently of each other: test records, which
// leaves out the score and the class table, and a network, which leaves out the table, the curve
// and the filters. The section's id is the target of the links that mixedUpGroups writes, so the
// two must keep the same form.
std::string groupCard(const ReportContent& content, int32_t group, const CurveScale& scale) {
  const GroupTally& t = content.tally->byGroup[static_cast<size_t>(group)];
  const GroupNetwork& network = content.networks->bank.network(group);
  std::string labels;
  for (int32_t k = 0; k < CLASSES_PER_GROUP; ++k)
    labels += (k == 0 ? "" : " · ") + nameHtml(classLabel(group, k));
  std::string html = format(
      "<section class=\"card group\" id=\"group-%d\">\n<header><h3>Group %d</h3>", group, group);
  html +=
      t.records == 0
          ? std::string("<span class=\"score\">no test pictures</span>")
          : format("<span class=\"score\">%s exactly right · %s right group · %u pictures</span>",
                   percent(t.exact, t.records).c_str(), percent(t.rightGroup, t.records).c_str(),
                   t.records);
  html += "</header>\n<div class=\"labels\">" + labels + "</div>\n";
  // The early return has to close the section itself. reportFiles asks filtersOf too before it
  // adds a filters file, so the image below is not named for a group that has none.
  if (filtersOf(network) == nullptr) {
    html +=
        "<p class=\"none\">No network: the training file had no pictures of this group, so "
        "it never answers.</p>\n";
    return html + "</section>\n";
  }
  html += "<div class=\"panels\">\n";
  html += t.records == 0 ? std::string("<div class=\"none\">no test pictures</div>\n")
                         : "<div><div class=\"panel-title\">classes answered within the "
                           "group</div>\n" +
                               classConfusionTable(*content.tally, group) + "</div>\n";
  html += "<div class=\"error\"><div class=\"panel-title\">training error</div>\n" +
          errorCurve(content.networks->progress[static_cast<size_t>(group)], scale) + "</div>\n";
  html += "</div>\n<div class=\"filters\"><div class=\"panel-title\">learned filters</div>\n";
  html +=
      format("<img src=\"%s\" alt=\"The group's learned filters\">\n", filtersName(group).c_str());
  return html + "</div>\n</section>\n";
}

// One test picture with its answer. `index` counts both the records in content.test and the
// entries of content.answers, which must therefore be in the same order, and it must be below the
// number of records.
std::string pictureFigure(const ReportContent& content, uint32_t index) {
  const uint8_t* record = content.test + static_cast<size_t>(index) * RECORD_SIZE;
  const RecordAnswer& a = (*content.answers)[index];
  // A record starts with its group and its class within the group, a byte each, and both must
  // match. A negative group, meaning no answer, can never equal a byte, so such a record counts as
  // wrong.
  const bool right = a.group == record[0] && a.classInGroup == record[1];
  std::string html = format("<figure class=\"%s\"><img src=\"%s\" alt=\"Test picture %u\">",
                            right ? "right" : "wrong", pictureName(index).c_str(), index);
  html += format("<figcaption><span class=\"mark\">%s</span>", right ? "✓" : "✗") +
          nameHtml(labelOf(a.group, a.classInGroup), "answer name") +
          format("<br><span class=\"score\">%.1f</span>", static_cast<double>(a.score));
  if (!right)
    html +=
        "<br><span class=\"truth\">was " + nameHtml(classLabel(record[0], record[1])) + "</span>";
  return html + "</figcaption></figure>\n";
}

// Joins the sections in the order they are read. The paths, the networks' description and the
// summary come from the caller as plain text, so each is escaped where it is put in. `pictures`
// must not exceed the number of records.
std::string page(const ReportContent& content, uint32_t pictures) {
  const EvaluationTally& tally = *content.tally;
  const GroupTally& all = tally.all;
  // The generator tag has to stay ahead of the title and the style sheet: earlierReport reads only
  // the first 1024 bytes, and a long test path in the title could push a later tag beyond them.
  // The style sheet is joined on and never used as a format pattern, because it contains per cent
  // signs.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"generator\" content=\"" +
      std::string(GENERATOR) +
      "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Evaluation of " +
      escaped(content.testPath) + "</title>\n<style>" + STYLE +
      "</style>\n</head>\n<body>\n<main>\n";
  html += "<h1>Evaluation report</h1>\n";
  html += format("<p class=\"lead\">%u test pictures of <code>", content.recordCount) +
          escaped(content.testPath) + "</code>, answered as the Enter key answers, by networks " +
          escaped(content.networksFrom) + ".</p>\n";

  // The third figure has another base than the first two: it counts among the records whose group
  // was right. With 100 records, 90 in the right group and 80 exactly right, the cards say 80 of
  // 100, 90 of 100 and 80 of 90.
  html += "<div class=\"figures\">\n" +
          figureCard("exactly right (group and class)", all.exact, all.records) +
          figureCard("right group", all.rightGroup, all.records) +
          figureCard("right class within the right group", all.exact, all.rightGroup) + "</div>\n";
  html += "<details><summary>The command's output</summary>\n<pre>" + escaped(content.summary) +
          "</pre></details>\n";

  html += "<h2>Accuracy per group</h2>\n<div class=\"card\">\n";
  html += format(
      "<div class=\"legend\"><span style=\"--swatch:%s\">exactly right</span>"
      "<span style=\"--swatch:%s\">right group</span></div>\n",
      ACCENT, ACCENT_SOFT);
  html += accuracyChart(tally) + "</div>\n";

  html += "<h2>Which group answered</h2>\n<div class=\"card split\">\n" +
          groupConfusionChart(tally) +
          "<div><p class=\"note\">Each row holds the test pictures of one group, each column the "
          "group whose network gave the answer. The darker a cell, the larger the share of the "
          "row's pictures it holds; the right answers lie on the diagonal.</p>\n"
          "<div class=\"scale\"></div><div class=\"scale-ends\"><span>0%</span><span>100%</span>"
          "</div>\n" +
          mixedUpGroups(tally) + "</div>\n</div>\n";

  html +=
      "<h2>The groups</h2>\n<p class=\"note\">Per group: how its pictures that were answered "
      "in the group were told apart (rows: the true class), the mean training error of its "
      "progress lines (on one scale for all groups), and the eight 5 × 5 filters its network "
      "learned (red, green and blue "
      "weights, each filter scaled to the full range on its own).</p>\n<div class=\"groups\">\n";
  // Worked out once, ahead of the cards, because it needs the progress lines of all groups before
  // the first curve can be drawn.
  const CurveScale scale = curveScale(*content.networks);
  for (int32_t g = 0; g < GROUP_COUNT; ++g) html += groupCard(content, g, scale);
  html += "</div>\n";

  html += format("<h2>The first %u test pictures</h2>\n", pictures);
  html +=
      "<p class=\"note\">With the answer and its score; a green frame marks an exactly right "
      "answer, a red one a wrong answer, with the true class below.</p>\n"
      "<div class=\"picture-rows\"><div class=\"pictures\">\n";
  for (uint32_t i = 0; i < pictures; ++i) html += pictureFigure(content, i);
  html += "</div></div>\n<footer>Written by <code>nnet evaluate --report</code>.</footer>\n";
  return html + "</main>\n</body>\n</html>\n";
}

}  // namespace

std::vector<FolderFile> reportFiles(const ReportContent& content) {
  // The same number goes to page and to the loop that encodes the pictures, so each picture the
  // page refers to has its file.
  const uint32_t pictures = std::min(content.recordCount, REPORT_PICTURES);
  std::vector<FolderFile> files;
  const std::string html = page(content, pictures);
  files.push_back({"index.html", std::vector<uint8_t>(html.begin(), html.end())});
  for (int32_t g = 0; g < GROUP_COUNT; ++g)
    if (const ConvolutionLayer* conv =
            filtersOf(content.networks->bank.networks[static_cast<size_t>(g)]))
      files.push_back({filtersName(g), filtersPng(*conv)});
  for (uint32_t i = 0; i < pictures; ++i)
    files.push_back(
        {pictureName(i), recordPng(content.test + static_cast<size_t>(i) * RECORD_SIZE)});
  return files;
}

// An upper bound that needs only the test records. The test pictures are really encoded, by the
// same recordPng that reportFiles uses, so their part is exact; the page and the filters enter
// with the fixed bounds above.
uint64_t reportBytesAtMost(const uint8_t* test, uint32_t recordCount) {
  const uint32_t pictures = std::min(recordCount, REPORT_PICTURES);
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < pictures; ++i)
    bytes += recordPng(test + static_cast<size_t>(i) * RECORD_SIZE).size();
  // Counted for every group, although a group without a network gets no filters file; which groups
  // have one is not known here.
  bytes += GROUP_COUNT * FILTERS_BYTES_AT_MOST;
  bytes += PAGE_BYTES_AT_MOST + pictures * PICTURE_PAGE_BYTES_AT_MOST;
  return bytes;
}

// The check that decides whether an existing folder may be replaced as a whole, so it refuses at
// the first doubt: each entry must be a regular file with a name that reportFiles could have
// given, and index.html must be there and carry the generator tag. One other file or a subfolder
// is enough for a no.
EarlierOutput earlierReport() {
  auto holdsOnly = [](const std::filesystem::path& folder) {
    // regex_match compares the whole name, so "index.html.bak" does not pass. Being static, the
    // pattern is compiled once and not at each call.
    static const std::regex names(R"(index\.html|filters-\d\d\.png|test-\d{4,}\.png)");
    std::error_code ec;
    bool page = false;
    // With `ec` given, a folder that cannot be opened yields no entries instead of throwing, and
    // the test after the loop turns it down.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = utf8OfPath(entry.path().filename());
      if (!entry.is_regular_file(ec) || !std::regex_match(name, names)) return false;
      page = page || name == "index.html";
    }
    // An empty folder ends here as well, as it has no index.html.
    if (ec || !page) return false;
    // Through the wide calls on Windows, whatever the folder's name.
    std::FILE* in = openFile(utf8OfPath(folder / "index.html"), "rb");
    if (in == nullptr) return false;
    std::string head(1024, '\0');
    // Cut to what was really read, so a page shorter than 1024 bytes is searched without the zeros
    // behind it.
    head.resize(std::fread(head.data(), 1, head.size(), in));
    std::fclose(in);
    // The tag is compared byte for byte with what page writes, so its spacing, its quotes and the
    // order of its attributes must stay the same in both places.
    return head.find(std::string("<meta name=\"generator\" content=\"") + GENERATOR + "\">") !=
           std::string::npos;
  };
  return {holdsOnly, "an earlier report"};
}
