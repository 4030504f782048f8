// Small helpers for tests that drive the component through its COM interface.
#ifndef VELMORA_TESTS_COMPONENT_COM_HELPERS_H
#define VELMORA_TESTS_COMPONENT_COM_HELPERS_H

#include <string>

#include "velmora/velmora.h"

namespace velmora::testing {

// Holds one interface reference and releases it at the end of the scope.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  // A copy would hold the same pointer without a reference of its own, and both destructors would
  // release it.
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // Lets go of the held reference first, because the callee overwrites the pointer and the old
  // reference would leak.
  void** out() {
    Reset();
    return reinterpret_cast<void**>(&pointer_);
  }
  void Reset() {
    if (pointer_ != nullptr) pointer_->Release();
    pointer_ = nullptr;
  }

 private:
  Interface* pointer_ = nullptr;
};

// Creates one object through the exported entry point and its factory.
inline HRESULT CreateVelmora(ComPtr<IVelmora>& object) {
  // This reference ends with the function; the new object lives on the one stored in the caller's
  // holder.
  ComPtr<IClassFactory> factory;
  const HRESULT result = DllGetClassObject(CLSID_Velmora, IID_IClassFactory, factory.out());
  if (result != S_OK) return result;
  return factory->CreateInstance(nullptr, IID_IVelmora, object.out());
}

// The lead byte gives the sequence length and top bits, and each following byte adds six: E2 82 AC
// goes 0x2, 0x82, 0x20AC. The size check in the inner loop stops at a sequence cut short by the
// end of the string.
inline std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t code = c;
    int extra = 0;
    if (c >= 0xF0) {
      code = c & 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      code = c & 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      code = c & 0x1F;
      extra = 1;
    }
    ++i;
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    }
    // Beyond 16 bits a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D and
    // 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

// The result points into the argument's buffer, so a temporary string serves only until the end of
// the calling expression.
inline const VelmoraWChar* Wide(const std::u16string& text) {
  return reinterpret_cast<const VelmoraWChar*>(text.c_str());
}

}  // namespace velmora::testing

#endif
