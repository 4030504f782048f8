// The exported entry of the OCR module: the tesseract reader's functions.
#include "ocr_module.h"

namespace {

const velmora::cli::OcrModuleTable kTable = {
    velmora::cli::kOcrModuleVersion,
    &velmora::cli::HoldOcrToOneThread,
    &velmora::cli::OcrLanguageInstalled,
    &velmora::cli::MakeOcrReader,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const velmora::cli::OcrModuleTable*
VelmoraOcrModule() {
  return &kTable;
}
