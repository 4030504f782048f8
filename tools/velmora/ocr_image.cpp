#include "ocr_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::cli {
namespace {

// Pixels of paper around the text, after scaling.
constexpr int32_t kMargin = 10;
// The height of a text line (ascenders to descenders) after scaling: the
// recogniser reads lines about this high best, small SD text and pixel fonts
// included. Taller lines (HD) keep their size: scaled down they lose the
// dots of their accents (ä, ö, ü).
constexpr double kLineHeight = 40;
// A run of text rows this much lower than the tallest is an accent or a dot
// that lies apart from its letters: it joins the nearest line.
constexpr double kFragment = 0.45;
// A doubtful word is read again at another scale: the recogniser misreads
// some capitals and their accents in tall lines (serif "Ça" as "Ca") that it
// reads right smaller, and some letters of small ones ("II" for "Il") that it
// reads right larger. Lines that stay taller than kSmallerHeight / kSmallerShare
// are read again at kSmallerHeight, others kLarger times larger.
constexpr double kSmallerHeight = 32;
constexpr double kSmallerShare = 0.8;
constexpr double kLarger = 1.5;
// Shears tried for the slant (horizontal shift per row); italic type leans
// by 0.15 to 0.25.
constexpr double kShears[] = {-0.1, -0.05, 0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35};
constexpr double kItalicShear = 0.12;

struct Run {
  int32_t top = 0;
  int32_t bottom = 0;  // exclusive
};

// Otsu's threshold over a histogram of luminance.
int OtsuThreshold(const std::array<double, 256>& histogram) {
  double total = 0, sum = 0;
  for (int i = 0; i < 256; ++i) {
    total += histogram[i];
    sum += i * histogram[i];
  }
  double below = 0, belowSum = 0, best = -1;
  int threshold = 128;
  for (int i = 0; i < 255; ++i) {
    below += histogram[i];
    belowSum += i * histogram[i];
    const double above = total - below;
    if (below == 0 || above == 0) continue;
    const double difference = belowSum / below - (sum - belowSum) / above;
    const double between = below * above * difference * difference;
    if (between > best) {
      best = between;
      threshold = i;
    }
  }
  return threshold;
}

// How much of each pixel is the text's fill, 0 to 1. The fill is the class
// of visible colours (by luminance) that touches the transparent background
// and the image's edge least: the outline or box lies around it.
std::vector<float> FillOf(const SubtitleImage& image, const std::vector<float>& luma,
                          const std::vector<float>& alpha) {
  const int32_t w = image.width, h = image.height;
  const size_t count = luma.size();
  std::array<double, 256> histogram{};
  for (size_t i = 0; i < count; ++i) {
    if (alpha[i] >= 0.5f) histogram[static_cast<int>(luma[i])] += 1;
  }
  const int threshold = OtsuThreshold(histogram);
  double low = 0, lowCount = 0, high = 0, highCount = 0;
  for (int i = 0; i < 256; ++i) {
    (i <= threshold ? low : high) += i * histogram[i];
    (i <= threshold ? lowCount : highCount) += histogram[i];
  }
  std::vector<float> fill(count, 0.0f);
  // One colour (with its anti-aliasing): all that is visible is text.
  if (lowCount == 0 || highCount == 0 || high / highCount - low / lowCount < 48) {
    for (size_t i = 0; i < count; ++i) fill[i] = alpha[i];
    return fill;
  }
  low /= lowCount;
  high /= highCount;
  double touching[2] = {0, 0}, members[2] = {0, 0};
  const auto visible = [&](int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < w && y < h && alpha[static_cast<size_t>(y) * w + x] >= 0.5f;
  };
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (alpha[i] < 0.5f) continue;
      const int bright = luma[i] > threshold ? 1 : 0;
      members[bright] += 1;
      if (!visible(x - 1, y) || !visible(x + 1, y) || !visible(x, y - 1) || !visible(x, y + 1)) {
        touching[bright] += 1;
      }
    }
  }
  const bool brightFill = touching[1] / members[1] <= touching[0] / members[0];
  for (size_t i = 0; i < count; ++i) {
    // Half a level past the threshold: a class of one level is whole.
    const double share = brightFill ? (luma[i] - threshold - 0.5) / (high - threshold - 0.5)
                                    : (threshold + 0.5 - luma[i]) / (threshold + 0.5 - low);
    fill[i] = static_cast<float>(std::clamp(share, 0.0, 1.0)) * alpha[i];
  }
  return fill;
}

// Runs of rows holding text, with fragments joined to their nearest line.
std::vector<Run> LinesOf(const std::vector<float>& fill, int32_t w, int32_t h) {
  std::vector<Run> runs;
  bool inRun = false;
  for (int32_t y = 0; y <= h; ++y) {
    bool any = false;
    for (int32_t x = 0; y < h && x < w && !any; ++x)
      any = fill[static_cast<size_t>(y) * w + x] >= 0.5f;
    if (any && !inRun) runs.push_back({y, y});
    if (!any && inRun) runs.back().bottom = y;
    inRun = any;
  }
  for (;;) {
    int32_t tallest = 0;
    for (const Run& run : runs) tallest = std::max(tallest, run.bottom - run.top);
    size_t smallest = runs.size();
    for (size_t i = 0; i < runs.size(); ++i) {
      const int32_t height = runs[i].bottom - runs[i].top;
      if (height < kFragment * tallest &&
          (smallest == runs.size() || height < runs[smallest].bottom - runs[smallest].top)) {
        smallest = i;
      }
    }
    if (smallest == runs.size() || runs.size() == 1) break;
    // Joins the neighbour across the smaller gap (the one below on a tie:
    // accents stand above their letters).
    const size_t i = smallest;
    const int32_t above = i > 0 ? runs[i].top - runs[i - 1].bottom : INT32_MAX;
    const int32_t below = i + 1 < runs.size() ? runs[i + 1].top - runs[i].bottom : INT32_MAX;
    const size_t other = below <= above ? i + 1 : i - 1;
    runs[other].top = std::min(runs[other].top, runs[i].top);
    runs[other].bottom = std::max(runs[other].bottom, runs[i].bottom);
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return runs;
}

struct Mark {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // ends exclusive
  std::vector<size_t> pixels;                        // offsets in the image
};

// The connected marks (eight neighbours) of the pixels that isInk(offset)
// accepts, in rows [top, bottom) of an image width pixels wide.
template <class IsInk>
std::vector<Mark> MarksOf(int32_t width, int32_t top, int32_t bottom, IsInk isInk) {
  std::vector<Mark> marks;
  const size_t first = static_cast<size_t>(top) * width;
  const size_t end = static_cast<size_t>(bottom) * width;
  std::vector<uint8_t> seen(end - first, 0);
  for (size_t start = first; start < end; ++start) {
    if (seen[start - first] || !isInk(start)) continue;
    Mark mark;
    mark.left = mark.right = static_cast<int32_t>(start % width);
    mark.top = mark.bottom = static_cast<int32_t>(start / width);
    seen[start - first] = 1;
    mark.pixels.push_back(start);
    for (size_t k = 0; k < mark.pixels.size(); ++k) {
      const size_t at = mark.pixels[k];
      const int32_t x = static_cast<int32_t>(at % width), y = static_cast<int32_t>(at / width);
      mark.left = std::min(mark.left, x);
      mark.right = std::max(mark.right, x + 1);
      mark.top = std::min(mark.top, y);
      mark.bottom = std::max(mark.bottom, y + 1);
      for (int32_t ny = std::max(top, y - 1); ny < std::min(bottom, y + 2); ++ny) {
        for (int32_t nx = std::max(0, x - 1); nx < std::min(width, x + 2); ++nx) {
          const size_t next = static_cast<size_t>(ny) * width + nx;
          if (seen[next - first] || !isInk(next)) continue;
          seen[next - first] = 1;
          mark.pixels.push_back(next);
        }
      }
    }
    marks.push_back(std::move(mark));
  }
  return marks;
}

// Which line each pixel belongs to (-1: none). A line's own rows at first;
// then an accent of the next line that touches the rows of this one's
// descenders (the dots of an Ö below a g) goes to the line it is nearer: a
// small mark wholly below this line's baseline, closer to the next line's
// top than to that baseline. The next line's rows grow to hold it.
std::vector<int32_t> OwnersOf(const std::vector<float>& fill, int32_t w, int32_t h,
                              std::vector<Run>& runs) {
  std::vector<int32_t> owner(static_cast<size_t>(w) * h, -1);
  for (size_t r = 0; r < runs.size(); ++r) {
    std::fill(owner.begin() + static_cast<std::ptrdiff_t>(runs[r].top) * w,
              owner.begin() + static_cast<std::ptrdiff_t>(runs[r].bottom) * w,
              static_cast<int32_t>(r));
  }
  for (size_t r = 0; r + 1 < runs.size(); ++r) {
    // (Its rows may have grown into the line above, to hold an accent of its own.)
    const std::vector<Mark> marks = MarksOf(w, runs[r].top, runs[r].bottom, [&](size_t at) {
      return fill[at] >= 0.5f && owner[at] == static_cast<int32_t>(r);
    });
    int32_t tallest = 0;
    for (const Mark& mark : marks) tallest = std::max(tallest, mark.bottom - mark.top);
    std::vector<int32_t> bottoms;
    for (const Mark& mark : marks) {
      if (mark.bottom - mark.top >= kFragment * tallest) bottoms.push_back(mark.bottom);
    }
    if (bottoms.empty()) continue;
    std::nth_element(bottoms.begin(), bottoms.begin() + bottoms.size() / 2, bottoms.end());
    const int32_t baseline = bottoms[bottoms.size() / 2];
    Run& next = runs[r + 1];
    for (const Mark& mark : marks) {
      if (mark.bottom - mark.top >= kFragment * tallest || mark.top < baseline ||
          next.top - mark.bottom >= mark.top - baseline) {
        continue;
      }
      // The mark and the thin edge around it.
      for (size_t at : mark.pixels) {
        const int32_t x = static_cast<int32_t>(at % w), y = static_cast<int32_t>(at / w);
        for (int32_t ny = std::max(0, y - 1); ny < std::min(h, y + 2); ++ny) {
          for (int32_t nx = std::max(0, x - 1); nx < std::min(w, x + 2); ++nx) {
            const size_t near = static_cast<size_t>(ny) * w + nx;
            if (near == at || fill[near] < 0.5f) owner[near] = static_cast<int32_t>(r + 1);
          }
        }
      }
      next.top = std::min(next.top, std::max(0, mark.top - 1));
    }
  }
  return owner;
}

// How well the text's strokes line up when each row is shifted by shear
// pixels per row from the middle: upright strokes make tall columns.
double Alignment(const std::vector<uint8_t>& ink, int32_t w, int32_t h, double shear) {
  const int32_t spread = static_cast<int32_t>(std::ceil(std::abs(shear) * h)) + 1;
  std::vector<double> columns(static_cast<size_t>(w + 2 * spread), 0.0);
  for (int32_t y = 0; y < h; ++y) {
    const double shift = shear * (y - h / 2.0);
    for (int32_t x = 0; x < w; ++x) {
      if (ink[static_cast<size_t>(y) * w + x] >= 128) continue;
      const int32_t column = static_cast<int32_t>(std::lround(x + shift)) + spread;
      if (column >= 0 && column < static_cast<int32_t>(columns.size())) columns[column] += 1;
    }
  }
  double score = 0;
  for (double c : columns) score += c * c;
  return score;
}

// The fill of a line's box (at(row, column), columns x rows) scaled by
// scale as ink (0 text, 255 paper): sampled bilinearly when it grows, and
// averaged over each new pixel's area when it shrinks.
template <class At>
std::vector<uint8_t> Scaled(const At& at, int32_t columns, int32_t rows, double scale, int32_t& sw,
                            int32_t& sh) {
  sw = std::max(1, static_cast<int32_t>(std::lround(columns * scale)));
  sh = std::max(1, static_cast<int32_t>(std::lround(rows * scale)));
  std::vector<uint8_t> ink(static_cast<size_t>(sw) * sh, 255);
  const auto put = [&](int32_t x, int32_t y, double value) {
    ink[static_cast<size_t>(y) * sw + x] =
        static_cast<uint8_t>(std::lround(255 * (1 - std::clamp(value, 0.0, 1.0))));
  };
  if (scale < 1) {
    // The share of source row (or column) k inside new pixel [a, b).
    const auto share = [](int32_t k, double a, double b) {
      return std::max(0.0, std::min<double>(k + 1, b) - std::max<double>(k, a));
    };
    for (int32_t y = 0; y < sh; ++y) {
      const double top = y / scale, bottom = std::min<double>(rows, (y + 1) / scale);
      for (int32_t x = 0; x < sw; ++x) {
        const double first = x / scale, last = std::min<double>(columns, (x + 1) / scale);
        double sum = 0, weight = 0;
        for (auto r = static_cast<int32_t>(top); r < bottom; ++r) {
          const double wy = share(r, top, bottom);
          for (auto c = static_cast<int32_t>(first); c < last; ++c) {
            const double wx = share(c, first, last) * wy;
            sum += at(r, c) * wx;
            weight += wx;
          }
        }
        put(x, y, weight > 0 ? sum / weight : 0);
      }
    }
    return ink;
  }
  for (int32_t y = 0; y < sh; ++y) {
    const double sy = std::clamp((y + 0.5) / scale - 0.5, 0.0, rows - 1.0);
    const int32_t y0 = static_cast<int32_t>(sy);
    const int32_t y1 = std::min(y0 + 1, rows - 1);
    const double fy = sy - y0;
    for (int32_t x = 0; x < sw; ++x) {
      const double sx = std::clamp((x + 0.5) / scale - 0.5, 0.0, columns - 1.0);
      const int32_t x0 = static_cast<int32_t>(sx);
      const int32_t x1 = std::min(x0 + 1, columns - 1);
      const double fx = sx - x0;
      put(x, y,
          (at(y0, x0) * (1 - fx) + at(y0, x1) * fx) * (1 - fy) +
              (at(y1, x0) * (1 - fx) + at(y1, x1) * fx) * fy);
    }
  }
  return ink;
}

OcrLineImage LineImage(const SubtitleImage& image, const std::vector<float>& fill,
                       const std::vector<int32_t>& owner, int32_t index, const Run& run) {
  const int32_t w = image.width;
  int32_t left = w, right = 0;
  double red = 0, green = 0, blue = 0, solid = 0;
  for (int32_t y = run.top; y < run.bottom; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (fill[i] < 0.5f || owner[i] != index) continue;
      left = std::min(left, x);
      right = std::max(right, x + 1);
      if (fill[i] >= 0.9f) {
        blue += image.bgra[i * 4];
        green += image.bgra[i * 4 + 1];
        red += image.bgra[i * 4 + 2];
        solid += 1;
      }
    }
  }
  OcrLineImage line;
  if (solid > 0) {
    line.colour = ColourName(static_cast<int>(red / solid), static_cast<int>(green / solid),
                             static_cast<int>(blue / solid));
  }
  // Scaled so that the line is kLineHeight high, sampled bilinearly from the
  // fill. Only the fill is drawn (outline and background are paper), with
  // its anti-aliased edges kept: the recogniser binarises the line itself,
  // and a hard threshold here loses the finer accents (è ç í ü).
  const int32_t rows = run.bottom - run.top, columns = right - left;
  const auto at = [&](int32_t row, int32_t column) {
    const size_t i = static_cast<size_t>(row + run.top) * w + column + left;
    return owner[i] == index ? fill[i] : 0.0f;
  };
  const double scale = std::clamp(kLineHeight / rows, 1.0, 8.0);
  int32_t sw = 0, sh = 0;
  const std::vector<uint8_t> ink = Scaled(at, columns, rows, scale, sw, sh);
  double best = 0, bestScore = -1;
  for (double shear : kShears) {
    const double score = Alignment(ink, sw, sh, shear);
    if (score > bestScore) {
      bestScore = score;
      best = shear;
    }
  }
  line.italic = best >= kItalicShear;
  // Framed by the margin, rows shifted by shear (set upright). The shift is
  // sampled between columns: whole-pixel steps leave stair edges on the
  // strokes, which the recogniser reads as other letters ("it" for "It").
  const auto frame = [&](const std::vector<uint8_t>& from, int32_t fw, int32_t fh, double shear,
                         int32_t& width) {
    const int32_t lean = static_cast<int32_t>(std::ceil(shear * fh / 2.0));
    width = fw + 2 * lean + 2 * kMargin;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * (fh + 2 * kMargin), 255);
    for (int32_t y = 0; y < fh; ++y) {
      const uint8_t* row = &from[static_cast<size_t>(y) * fw];
      const auto inkAt = [&](int32_t x) { return x < 0 || x >= fw ? 255.0 : row[x]; };
      const double shift = shear * (y - fh / 2.0) + lean + kMargin;
      for (int32_t to = 0; to < width; ++to) {
        const double source = to - shift;
        const int32_t x = static_cast<int32_t>(std::floor(source));
        const double part = source - x;
        pixels[static_cast<size_t>(y + kMargin) * width + to] =
            static_cast<uint8_t>(std::lround(inkAt(x) * (1 - part) + inkAt(x + 1) * part));
      }
    }
    return pixels;
  };
  line.height = sh + 2 * kMargin;
  line.pixels = frame(ink, sw, sh, line.italic ? best : 0, line.width);
  if (line.italic) line.drawn = frame(ink, sw, sh, 0, line.drawnWidth);
  // Also at another scale, for a second reading of a doubtful word: tall
  // lines (HD) smaller, averaged over each pixel's area so that no dot of
  // an accent falls between samples; others larger.
  const double other =
      rows * kSmallerShare >= kSmallerHeight ? kSmallerHeight / rows : kLarger * scale;
  int32_t ow = 0, oh = 0;
  const std::vector<uint8_t> scaled = Scaled(at, columns, rows, other, ow, oh);
  line.other = frame(scaled, ow, oh, line.italic ? best : 0, line.otherWidth);
  line.otherHeight = oh + 2 * kMargin;
  return line;
}

}  // namespace

std::string ColourName(int red, int green, int blue) {
  const int high = std::max({red, green, blue});
  const int low = std::min({red, green, blue});
  // Pale or dark colours read as white or grey: only clear hues are named.
  if (high < 64 || high - low < high * 0.3) return "";
  double hue = 0;
  const double range = high - low;
  if (high == red) {
    hue = 60 * std::fmod((green - blue) / range + 6, 6.0);
  } else if (high == green) {
    hue = 60 * ((blue - red) / range + 2);
  } else {
    hue = 60 * ((red - green) / range + 4);
  }
  if (hue < 20 || hue >= 330) return "red";
  if (hue < 75) return "yellow";
  if (hue < 155) return "green";
  if (hue < 200) return "cyan";
  if (hue < 260) return "blue";
  return "magenta";
}

bool DropUnmarkedApostrophe(const uint8_t* pixels, int32_t width, int32_t height,
                            std::string& text) {
  size_t quote = std::string::npos;
  for (const char* apostrophe : {"'", "\xE2\x80\x99", "\xE2\x80\x98", "`"}) {
    const size_t length = std::char_traits<char>::length(apostrophe);
    if (text.size() > length + 1 && (text.back() == '?' || text.back() == '!') &&
        text.compare(text.size() - 1 - length, length, apostrophe) == 0) {
      quote = text.size() - 1 - length;
    }
  }
  if (quote == std::string::npos) return false;
  std::vector<Mark> marks = MarksOf(width, 0, height, [&](size_t at) { return pixels[at] < 128; });
  if (marks.empty()) return false;
  int32_t inkTop = height, inkBottom = 0;
  for (const Mark& mark : marks) {
    inkTop = std::min(inkTop, mark.top);
    inkBottom = std::max(inkBottom, mark.bottom);
  }
  // Marks side by side in glyphs (those that overlap across, as the dot and
  // stroke of ? and !), right to left.
  std::sort(marks.begin(), marks.end(),
            [](const Mark& a, const Mark& b) { return a.right > b.right; });
  struct Glyph {
    Mark box;  // of its marks together (pixels unused)
    int marks = 0;
  };
  std::vector<Glyph> glyphs;
  for (const Mark& mark : marks) {
    if (!glyphs.empty() && mark.right > glyphs.back().box.left) {
      Mark& box = glyphs.back().box;
      box.left = std::min(box.left, mark.left);
      box.top = std::min(box.top, mark.top);
      box.bottom = std::max(box.bottom, mark.bottom);
      ++glyphs.back().marks;
    } else {
      glyphs.push_back({{mark.left, mark.top, mark.right, mark.bottom, {}}, 1});
    }
    if (glyphs.size() > 2) break;
  }
  if (glyphs.size() < 2 || glyphs[0].marks > 2) return false;  // the apostrophe may touch the mark
  const Mark& before = glyphs[1].box;
  const bool apostrophe = 2 * (before.bottom - before.top) < inkBottom - inkTop &&
                          2 * before.bottom <= inkTop + inkBottom;
  if (apostrophe) return false;
  text.erase(quote, text.size() - 1 - quote);
  return true;
}

namespace {

// The marks of a word's letters and digits in its box (with a pixel's
// slack), left to right: not the comma or full stop after them, whose tops
// lie below the middle of the tallest mark.
std::vector<Mark> LetterMarks(const uint8_t* pixels, int32_t width, int32_t height,
                              const WordBox& box) {
  const int32_t left = std::max(0, box.left - 1), right = std::min(width, box.right + 1);
  const int32_t top = std::max(0, box.top - 1), bottom = std::min(height, box.bottom + 1);
  if (left >= right || top >= bottom) return {};
  std::vector<Mark> marks = MarksOf(width, top, bottom, [&](size_t at) {
    const auto x = static_cast<int32_t>(at % width);
    return x >= left && x < right && pixels[at] < 128;
  });
  const auto tallest = std::max_element(
      marks.begin(), marks.end(),
      [](const Mark& a, const Mark& b) { return a.bottom - a.top < b.bottom - b.top; });
  if (tallest == marks.end()) return {};
  const int32_t middle = (tallest->top + tallest->bottom) / 2;
  std::erase_if(marks, [&](const Mark& mark) { return mark.top >= middle; });
  std::sort(marks.begin(), marks.end(),
            [](const Mark& a, const Mark& b) { return a.left < b.left; });
  return marks;
}

}  // namespace

bool CaseByHeight(const uint8_t* pixels, int32_t width, int32_t height, const WordBox& box,
                  std::string& word) {
  static constexpr char kSameShape[] = "cosvwxz";
  static constexpr char kSmall[] = "acemnorsuvwxzgpqy";
  if (word.size() < 2) return false;
  const char first = word[0];
  const char lower = first >= 'A' && first <= 'Z' ? static_cast<char>(first - 'A' + 'a') : first;
  if (std::char_traits<char>::find(kSameShape, 7, lower) == nullptr) return false;
  size_t letters = 1;
  while (letters < word.size() &&
         std::char_traits<char>::find(kSmall, 17, word[letters]) != nullptr) {
    ++letters;
  }
  // A comma or a full stop may close the word ("casa,"); nothing else may.
  for (size_t i = letters; i < word.size(); ++i) {
    if (word[i] != ',' && word[i] != '.') return false;
  }
  if (letters < 2) return false;
  // One mark a letter, or the box is not the word's (the recogniser's boxes
  // are at times a letter off) or letters touch: then the image does not tell.
  const std::vector<Mark> marks = LetterMarks(pixels, width, height, box);
  if (marks.size() != letters) return false;
  std::vector<int32_t> tops, bottoms;
  for (size_t i = 1; i < marks.size(); ++i) {
    tops.push_back(marks[i].top);
    bottoms.push_back(marks[i].bottom);
  }
  std::sort(tops.begin(), tops.end());
  std::sort(bottoms.begin(), bottoms.end());
  const int32_t smallTop = tops[tops.size() / 2];
  const int32_t baseline = bottoms[(bottoms.size() - 1) / 2];  // descenders lie lower
  const int32_t xHeight = baseline - smallTop;
  if (xHeight <= 0) return false;
  const int32_t above = smallTop - marks[0].top;
  bool capital = false;
  if (4 * above >= xHeight) {
    capital = true;
  } else if (10 * std::abs(above) <= xHeight) {
    capital = false;
  } else {
    return false;
  }
  const char wanted = capital ? static_cast<char>(lower - 'a' + 'A') : lower;
  if (wanted == first) return false;
  word[0] = wanted;
  return true;
}

bool SpaceBeforeUnit(const uint8_t* pixels, int32_t width, int32_t height, const WordBox& box,
                     int32_t wordGap, std::string& word, std::string& unit) {
  size_t digits = 0;
  while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
  size_t letters = digits;
  while (letters < word.size() && ((word[letters] >= 'a' && word[letters] <= 'z') ||
                                   (word[letters] >= 'A' && word[letters] <= 'Z'))) {
    ++letters;
  }
  if (digits == 0 || letters == digits) return false;
  for (size_t i = letters; i < word.size(); ++i) {
    if (word[i] != ',' && word[i] != '.') return false;
  }
  const std::vector<Mark> marks = LetterMarks(pixels, width, height, box);
  if (marks.size() != letters) return false;
  int32_t widest = 0;  // between the digits
  for (size_t i = 1; i < digits; ++i) widest = std::max(widest, marks[i].left - marks[i - 1].right);
  const int32_t gap = marks[digits].left - marks[digits - 1].right;
  if (2 * gap < wordGap || 2 * gap < 3 * widest || gap <= 0) return false;
  unit = word.substr(digits);
  word.resize(digits);
  return true;
}

int32_t XHeightOf(const uint8_t* pixels, int32_t width, int32_t height,
                  const std::vector<WordBox>& boxes, const std::vector<std::string>& words) {
  static constexpr std::string_view kSmall = "acemnorsuvwxz";
  std::vector<int32_t> heights;
  for (size_t w = 0; w < boxes.size() && w < words.size(); ++w) {
    const std::string& word = words[w];
    size_t letters = 0;
    while (letters < word.size() && ((word[letters] >= 'a' && word[letters] <= 'z') ||
                                     (word[letters] >= 'A' && word[letters] <= 'Z'))) {
      ++letters;
    }
    bool plain = letters > 0;
    for (size_t i = letters; i < word.size(); ++i)
      plain = plain && (word[i] == ',' || word[i] == '.');
    if (!plain) continue;
    // An i or a j is two marks, its dot and its stem, side by side in the
    // order of their left edges: a line may have no word without one.
    const size_t dots = static_cast<size_t>(
        std::count_if(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(letters),
                      [](char c) { return c == 'i' || c == 'j'; }));
    const std::vector<Mark> marks = LetterMarks(pixels, width, height, boxes[w]);
    if (marks.size() != letters + dots) continue;
    std::vector<int32_t> found;
    size_t at = 0;
    for (size_t i = 0; i < letters && plain; ++i, ++at) {
      if (word[i] == 'i' || word[i] == 'j') {
        const Mark& a = marks[at];
        const Mark& b = marks[at + 1];
        // (The two must overlap across, the dot wholly above the stem.)
        plain = a.left < b.right && b.left < a.right && (a.bottom <= b.top || b.bottom <= a.top);
        ++at;
      } else if (kSmall.find(word[i]) != std::string_view::npos) {
        found.push_back(marks[at].bottom - marks[at].top);
      }
    }
    if (plain) heights.insert(heights.end(), found.begin(), found.end());
  }
  if (heights.empty()) return 0;
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  return heights[heights.size() / 2];
}

bool DashByLength(const uint8_t* pixels, int32_t width, int32_t height, const WordBox& box,
                  int32_t xHeight, std::string& word) {
  if (word != "-" || xHeight <= 0) return false;
  const std::vector<Mark> marks = LetterMarks(pixels, width, height, box);
  if (marks.size() != 1) return false;
  const int32_t length = marks[0].right - marks[0].left;
  // (A dash is much wider than high; anything else is not one.)
  if (length < 2 * (marks[0].bottom - marks[0].top)) return false;
  if (10 * length >= 12 * xHeight) {
    word = "\xE2\x80\x94";
  } else if (10 * length >= 6 * xHeight) {
    word = "\xE2\x80\x93";
  } else {
    return false;
  }
  return true;
}

bool PlainByMarks(const uint8_t* pixels, int32_t width, int32_t height, const WordBox& box,
                  int32_t xHeight, std::string& word) {
  if (word != "\xC3\xA0" || xHeight <= 0) return false;
  const std::vector<Mark> marks = LetterMarks(pixels, width, height, box);
  if (marks.size() != 1 || 4 * (marks[0].bottom - marks[0].top) > 5 * xHeight) return false;
  // The box may leave out an accent the recogniser saw: nothing may lie
  // above it either, up to half the x-height.
  const int32_t left = std::max(0, box.left), right = std::min(width, box.right);
  for (int32_t y = std::max(0, marks[0].top - xHeight / 2); y < marks[0].top; ++y) {
    for (int32_t x = left; x < right; ++x) {
      if (pixels[static_cast<size_t>(y) * width + x] < 128) return false;
    }
  }
  word.resize(1);
  word[0] = 'a';
  return true;
}

bool DegreeByMarks(const uint8_t* pixels, int32_t width, int32_t height, const WordBox& box,
                   std::string& word) {
  static constexpr std::string_view kQuotes[] = {"\"",           "'",       "*", "\xE2\x80\x9C",
                                                 "\xE2\x80\x9D", "\xC2\xBA"};
  std::string_view rest;
  for (std::string_view quote : kQuotes) {
    if (word.starts_with(quote)) rest = std::string_view(word).substr(quote.size());
  }
  if (rest.empty() || (rest[0] != 'C' && rest[0] != 'F')) return false;
  for (size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] != ',' && rest[i] != '.') return false;
  }
  const std::vector<Mark> marks = LetterMarks(pixels, width, height, box);
  if (marks.size() != 2) return false;  // a quote is two marks, a degree sign one
  const Mark& ring = marks[0];
  const Mark& letter = marks[1];
  if (ring.right > letter.left + 1 || 2 * ring.bottom > letter.top + letter.bottom) return false;
  // A ring has a hole: its middle is not ink.
  const int32_t x = (ring.left + ring.right) / 2, y = (ring.top + ring.bottom) / 2;
  if (pixels[static_cast<size_t>(y) * width + x] < 128) return false;
  std::string degrees = "\xC2\xB0";
  degrees.append(rest);
  word = std::move(degrees);
  return true;
}

namespace {

// A letter of a word as read, with how many marks its reading puts above it.
struct ReadLetter {
  size_t at = 0, length = 0;  // in the word
  char base = 0;              // the letter without its marks ('\0' for none: æ, ß, ...)
  int marks = 0;
};

// The letters of word: ASCII and Latin-1 letters, an apostrophe between
// them; quotes before and a comma or full stop after. False for anything
// else (other letters, digits, marks inside).
bool ReadLetters(const std::string& word, std::vector<ReadLetter>& letters) {
  // U+00C0 to U+00FF: base letter and marks above ('*' not a letter, '-' none).
  static constexpr char kBase[] =
      "AAAAAA-CEEEEIIII"
      "-NOOOOO*-UUUUY--"
      "aaaaaa-ceeeeiiii"
      "-nooooo*-uuuuy-y";
  static constexpr char kMarks[] =
      "1111210011121112"
      "0111112001112100"
      "1111210011121112"
      "0111112001112102";
  size_t i = 0;
  // (Curly quotes are E2 80 xx; guillemets and inverted marks C2 xx.)
  while (i < word.size()) {
    if (word[i] == '"' || word[i] == '\'' || word[i] == '(') {
      i += 1;
    } else if (word.compare(i, 2, "\xE2\x80") == 0 && i + 2 < word.size()) {
      i += 3;
    } else if (word[i] == '\xC2' && i + 1 < word.size()) {
      i += 2;
    } else {
      break;
    }
  }
  letters.clear();
  for (; i < word.size(); ++i) {
    const char c = word[i];
    ReadLetter letter{i, 1, c, 0};
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      letter.marks = c == 'i' || c == 'j' ? 1 : 0;
    } else if (c == '\xC3' && i + 1 < word.size() &&
               static_cast<unsigned char>(word[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(word[i + 1]) <= 0xBF) {
      const int index = static_cast<unsigned char>(word[i + 1]) - 0x80;
      if (kBase[index] == '*') return false;
      letter = {i, 2, kBase[index] == '-' ? '\0' : kBase[index], kMarks[index] - '0'};
      ++i;
    } else if (c == '\'' && !letters.empty() && i + 1 < word.size() && word[i + 1] != ',' &&
               word[i + 1] != '.') {
      continue;
    } else {
      break;
    }
    letters.push_back(letter);
  }
  for (; i < word.size(); ++i) {
    if (word[i] != ',' && word[i] != '.') return false;
  }
  return !letters.empty();
}

// How far a mark's upper half lies right of its lower half (the mean
// column of each, in pixels): an acute leans right, a grave left.
int Lean(const Mark& mark, int32_t width) {
  const int32_t middle = (mark.top + mark.bottom) / 2;
  double upper = 0, lower = 0;
  int upperCount = 0, lowerCount = 0;
  for (size_t at : mark.pixels) {
    const auto x = static_cast<double>(at % width);
    if (static_cast<int32_t>(at / width) < middle) {
      upper += x;
      ++upperCount;
    } else {
      lower += x;
      ++lowerCount;
    }
  }
  if (upperCount == 0 || lowerCount == 0) return 0;
  return static_cast<int>(std::lround(upper / upperCount - lower / lowerCount));
}

}  // namespace

bool AccentsByMarks(const uint8_t* pixels, int32_t width, int32_t height, const WordBox& box,
                    std::string& word) {
  std::vector<ReadLetter> letters;
  if (!ReadLetters(word, letters)) return false;
  const std::vector<Mark> marks = LetterMarks(pixels, width, height, box);
  if (marks.empty()) return false;
  int32_t tallest = 0;
  std::vector<int32_t> bottoms;
  for (const Mark& mark : marks) tallest = std::max(tallest, mark.bottom - mark.top);
  for (const Mark& mark : marks) {
    if (2 * (mark.bottom - mark.top) >= tallest) bottoms.push_back(mark.bottom);
  }
  std::sort(bottoms.begin(), bottoms.end());
  const int32_t baseline = bottoms[(bottoms.size() - 1) / 2];  // descenders lie lower
  // The letters' bodies reach down to the baseline; accents, dots and
  // apostrophes end well above it.
  std::vector<const Mark*> bodies, above;
  for (const Mark& mark : marks) {
    (5 * mark.bottom >= 5 * baseline - tallest ? bodies : above).push_back(&mark);
  }
  if (bodies.size() != letters.size()) return false;
  std::vector<int> seen(bodies.size(), 0);
  std::vector<const Mark*> mark(bodies.size(), nullptr);  // the first over each
  std::vector<bool> pair(bodies.size(), false);           // two that look like a diaeresis
  for (const Mark* over : above) {
    const int32_t middle = (over->left + over->right) / 2;
    for (size_t b = 0; b < bodies.size(); ++b) {
      if (middle < bodies[b]->left || middle >= bodies[b]->right ||
          over->bottom > bodies[b]->top + 1) {
        continue;
      }
      if (++seen[b] == 1) {
        mark[b] = over;
      } else {
        // Dots side by side at one height, alike in size (not the pieces
        // of a thin accent the threshold broke).
        const Mark& first = *mark[b];
        const int32_t high = over->bottom - over->top, firstHigh = first.bottom - first.top;
        const int32_t wide = over->right - over->left, firstWide = first.right - first.left;
        pair[b] = (over->left >= first.right || first.left >= over->right) &&
                  over->top < first.bottom && first.top < over->bottom && high <= 2 * firstHigh &&
                  firstHigh <= 2 * high && wide <= 2 * firstWide && firstWide <= 2 * wide;
      }
    }
  }
  std::string out;
  size_t copied = 0;
  bool changed = false;
  for (size_t k = 0; k < letters.size(); ++k) {
    const ReadLetter& letter = letters[k];
    if (seen[k] == letter.marks) continue;
    const char base = letter.base;
    const std::string_view vowels = "aeiouyAEIOU";
    const char* made = nullptr;
    if (seen[k] == 2 && pair[k] && base != '\0' && vowels.find(base) != std::string_view::npos) {
      static constexpr const char* kDiaeresis[] = {"\xC3\xA4", "\xC3\xAB", "\xC3\xAF", "\xC3\xB6",
                                                   "\xC3\xBC", "\xC3\xBF", "\xC3\x84", "\xC3\x8B",
                                                   "\xC3\x8F", "\xC3\x96", "\xC3\x9C"};
      made = kDiaeresis[vowels.find(base)];
    } else if (seen[k] == 1 && letter.marks == 0 &&
               std::string_view("AEIOUeou").find(base) != std::string_view::npos) {
      // An acute rises to the right, a grave to the left; a circumflex or a
      // ring does not lean, and is left to the recogniser. Not over a small
      // a: a serif a's hook, cut off by the threshold, leans there ("Lefevre"
      // for "Lefèvre" is an e).
      const int lean = Lean(*mark[k], width);
      const int32_t across = mark[k]->right - mark[k]->left;
      static constexpr const char* kAcute[] = {"\xC3\x81", "\xC3\x89", "\xC3\x8D", "\xC3\x93",
                                               "\xC3\x9A", "\xC3\xA9", "\xC3\xB3", "\xC3\xBA"};
      static constexpr const char* kGrave[] = {"\xC3\x80", "\xC3\x88", "\xC3\x8C", "\xC3\x92",
                                               "\xC3\x99", "\xC3\xA8", "\xC3\xB2", "\xC3\xB9"};
      const size_t at = std::string_view("AEIOUeou").find(base);
      if (at == std::string_view::npos || 4 * std::abs(lean) < across) return false;
      made = lean > 0 ? kAcute[at] : kGrave[at];
    } else if (seen[k] == 1 && letter.marks == 0 && base == 'n' &&
               2 * (mark[k]->right - mark[k]->left) >= 3 * (mark[k]->bottom - mark[k]->top)) {
      // A mark over an n, wider than high, is a tilde (the lost one of
      // "Núnez"): no other accent sits on an n in Latin-1.
      made = "\xC3\xB1";
    } else {
      return false;  // the image and the reading disagree otherwise: it does not tell
    }
    out += word.substr(copied, letter.at - copied);
    out += made;
    copied = letter.at + letter.length;
    changed = true;
  }
  if (!changed) return false;
  word = out + word.substr(copied);
  return true;
}

std::vector<OcrLineImage> TextLinesForOcr(const SubtitleImage& image) {
  std::vector<OcrLineImage> lines;
  if (image.width <= 0 || image.height <= 0 ||
      image.bgra.size() < static_cast<size_t>(image.width) * image.height * 4) {
    return lines;
  }
  const size_t count = static_cast<size_t>(image.width) * image.height;
  std::vector<float> luma(count), alpha(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = &image.bgra[i * 4];
    luma[i] = std::min(255.0f, 0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0]);
    alpha[i] = p[3] / 255.0f;
  }
  const std::vector<float> fill = FillOf(image, luma, alpha);
  std::vector<Run> runs = LinesOf(fill, image.width, image.height);
  const std::vector<int32_t> owner = OwnersOf(fill, image.width, image.height, runs);
  for (size_t i = 0; i < runs.size(); ++i) {
    OcrLineImage line = LineImage(image, fill, owner, static_cast<int32_t>(i), runs[i]);
    if (line.width > 0) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace velmora::cli
