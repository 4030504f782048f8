/*
 * Creates the library's object through its COM class factory, holds the interfaces it offers and
 * opens files on it by UTF-8 path. Create must succeed before OpenFile, which uses object_
 * unchecked; the destructor releases what was obtained.
 */
#include "library_session.h"

namespace velmora::cli {

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The fallback for a byte that is not valid UTF-8: 0xFF becomes 0xDCFF, a low surrogate with
    // no high one before it. Valid text never gives that, so different byte strings stay different
    // names.
    uint32_t code = 0xDC00 + lead;
    size_t length = 1;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
    }
    if (length > 1) {
      bool valid = i + length <= text.size();
      // The mask keeps the lead byte's payload bits. For E2 82 AC it is 0x0F, leaving 2; the next
      // bytes make it 0x82 and then 0x20AC.
      uint32_t value = lead & (0x7F >> length);
      for (size_t k = 1; valid && k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) valid = false;
        value = (value << 6) | (next & 0x3F);
      }
      // Overlong forms are not UTF-8: they would turn the bytes into another name.
      constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
      if (valid && value >= kShortest[length] && value <= 0x10FFFF &&
          !(value >= 0xD800 && value <= 0xDFFF)) {
        code = value;
      } else {
        // Only the lead byte is used up, so the bytes after it are tried afresh.
        length = 1;
      }
    }
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600, which gives the pair D83D DE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

LibrarySession::~LibrarySession() {
  if (object5_ != nullptr) object5_->Release();
  if (object6_ != nullptr) object6_->Release();
  if (object4_ != nullptr) object4_->Release();
  if (object3_ != nullptr) object3_->Release();
  if (object2_ != nullptr) object2_->Release();
  if (object_ != nullptr) object_->Release();
}

// Expects a session that holds no objects yet, since the pointers are simply assigned. Success
// without an object is answered as E_POINTER, so S_OK means object_ can be used.
HRESULT LibrarySession::Create() {
  IClassFactory* factory = nullptr;
  HRESULT result =
      DllGetClassObject(CLSID_Velmora, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (result != S_OK || factory == nullptr) return result == S_OK ? E_POINTER : result;
  void* object = nullptr;
  result = factory->CreateInstance(nullptr, IID_IVelmora, &object);
  // The created object has a reference of its own, so the factory can go whether or not creation
  // worked.
  factory->Release();
  if (result != S_OK || object == nullptr) return result == S_OK ? E_POINTER : result;
  object_ = static_cast<IVelmora*>(object);
  void* second = nullptr;
  // The numbered interfaces are optional: a library that lacks one leaves its pointer unset, and
  // Create still answers S_OK. Each one obtained carries a reference for the destructor to
  // release.
  if (object_->QueryInterface(IID_IVelmora2, &second) == S_OK && second != nullptr) {
    object2_ = static_cast<IVelmora2*>(second);
  }
  void* third = nullptr;
  if (object_->QueryInterface(IID_IVelmora3, &third) == S_OK && third != nullptr) {
    object3_ = static_cast<IVelmora3*>(third);
  }
  void* fourth = nullptr;
  if (object_->QueryInterface(IID_IVelmora4, &fourth) == S_OK && fourth != nullptr) {
    object4_ = static_cast<IVelmora4*>(fourth);
  }
  void* fifth = nullptr;
  if (object_->QueryInterface(IID_IVelmora5, &fifth) == S_OK && fifth != nullptr) {
    object5_ = static_cast<IVelmora5*>(fifth);
  }
  void* sixth = nullptr;
  if (object_->QueryInterface(IID_IVelmora6, &sixth) == S_OK && sixth != nullptr) {
    object6_ = static_cast<IVelmora6*>(sixth);
  }
  return S_OK;
}

HRESULT LibrarySession::OpenFile(const std::string& path) {
  const std::u16string wide = Utf8ToUtf16(path);
  // VelmoraWChar is char16_t or, on Windows, WCHAR: both 16-bit code units.
  static_assert(sizeof(VelmoraWChar) == sizeof(char16_t));
  // The pointer passed is valid only until this call returns, when wide is destroyed.
  return object_->OpenFile(reinterpret_cast<const VelmoraWChar*>(wide.c_str()));
}

}  // namespace velmora::cli
