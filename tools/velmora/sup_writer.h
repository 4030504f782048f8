// SUP: the Presentation Graphic Stream of Blu-ray (HDMV PGS) as a file of
// segments, each "PG", PTS, DTS, type and size before its data. Every
// subtitle is one display set at its start (presentation composition,
// window definition, palette, object definition, end) and an empty one at
// its end that takes it off the screen.
#ifndef VELMORA_TOOLS_SUP_WRITER_H
#define VELMORA_TOOLS_SUP_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "png_writer.h"
#include "subtitle_image.h"
#include "video_format.h"

namespace velmora::cli {

// Image of at most 256 colours: indices into palette, rows top first.
struct IndexedImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> indices;
  std::vector<uint32_t> palette;  // 0xAARRGGBB, at most 256 entries; 0 is transparent
};

// Maps the image to a palette, reducing colour precision step by step when
// it holds more than 256 colours. Pixels with alpha 0 take entry 0.
IndexedImage Quantise(const SubtitleImage& image);

// Quantise's result taken from the image's exact palette (its PNG's) by a
// table of 256 entries instead of a colour search: the same bytes, since both
// number colours in order of first use. False, with nothing made, when the
// image has more than 255 colours that are not transparent.
bool IndexedFromPalette(const PaletteView& palette, IndexedImage& out);

// The SUP palette from a PNG's exact palette: entry 0 transparent, then the
// opaque colours in order; entries[k] (256 of them) is the SUP entry of PNG
// index k. False past 255 opaque colours.
bool SupEntriesFromPalette(const PaletteView& palette, std::vector<uint32_t>& supPalette,
                           uint8_t* entries);

// The run-length coding of PGS object data: per line, runs of one index,
// each line ended by 00 00.
std::vector<uint8_t> EncodePgsRle(const IndexedImage& image);
// The same coding of the image IndexedFromPalette makes, straight from the
// PNG's indices through entries (SupEntriesFromPalette).
std::vector<uint8_t> EncodePgsRle(const PaletteView& palette, const uint8_t* entries);

// Where the image lies once its canvas is scaled to the video size; its own
// place when the canvas is of that size (or unknown).
struct VideoPlace {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};
VideoPlace PlaceOnVideo(const SubtitleImage& image, int32_t videoWidth, int32_t videoHeight);

// The image scaled (nearest pixel) from its canvas to the video size, so
// that a canvas other than the video's lands where a player would show it.
SubtitleImage ScaledToVideo(const SubtitleImage& image, int32_t videoWidth, int32_t videoHeight);

// The two display sets of one subtitle; startMs and endMs count from the
// origin of the output (clamped to zero). compositionNumber counts display
// sets in the file and advances by two.
// palette, when given, is the image's own (PngEncoder::LastPalette).
std::string SupDisplaySets(const SubtitleImage& image, int64_t startMs, int64_t endMs,
                           const VideoFormat& format, uint16_t& compositionNumber,
                           const PaletteView* palette = nullptr);

}  // namespace velmora::cli

#endif
