// The OCR module: the tesseract-using code of the tool, built as a shared
// object of its own and loaded only when text is asked for, so that the
// tool's other commands start without the recogniser's libraries.
#ifndef VELMORA_TOOLS_OCR_MODULE_H
#define VELMORA_TOOLS_OCR_MODULE_H

#include <memory>
#include <string>

#include "ocr_reader.h"

namespace velmora::cli {

// Raised whenever the table or the types it passes change: the tool and the
// module are built together, and a stale module is refused rather than
// called.
inline constexpr int kOcrModuleVersion = 1;

// The file the tool looks for beside itself, or in <libdir>/velmora.
inline constexpr const char* kOcrModuleFile = "libvelmora_ocr.so";
// The one symbol the module exports: returns its table.
inline constexpr const char* kOcrModuleEntry = "VelmoraOcrModule";

struct OcrModuleTable {
  int version;
  void (*holdToOneThread)();
  bool (*languageInstalled)(const std::string& language, std::string& missing);
  std::unique_ptr<OcrReader> (*makeReader)(const std::string& language, std::string& error);
};

using OcrModuleEntry = const OcrModuleTable* (*)();

}  // namespace velmora::cli

#endif
