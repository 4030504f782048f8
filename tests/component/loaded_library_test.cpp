// The shared library as a host sees it: loaded at run time, reached only
// through its two exports. On Windows this is the DLL running under the
// system's loader, with its own copy of the live-object count.
#include <gtest/gtest.h>

#include "com_helpers.h"
#include "platform/shared_library.h"

namespace velmora::testing {
namespace {

using GetClassObjectFunction = HRESULT(VELMORA_ENTRY_CALL*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(VELMORA_ENTRY_CALL*)();

class LoadedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library_.Open(VELMORA_SHARED_LIBRARY)) << VELMORA_SHARED_LIBRARY;
    getClassObject_ =
        reinterpret_cast<GetClassObjectFunction>(library_.Symbol("DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<CanUnloadNowFunction>(library_.Symbol("DllCanUnloadNow"));
    ASSERT_NE(getClassObject_, nullptr);
    ASSERT_NE(canUnloadNow_, nullptr);
  }

  platform::SharedLibrary library_;
  GetClassObjectFunction getClassObject_ = nullptr;
  CanUnloadNowFunction canUnloadNow_ = nullptr;
};

TEST_F(LoadedLibrary, ExportsOnlyTheUndecoratedEntryPoints) {
  for (const char* name : {"DllGetClassObject@12", "_DllGetClassObject@12", "DllCanUnloadNow@0",
                           "DllRegisterServer", "_ZN7velmora8platform9DebugLineEPKc"}) {
    EXPECT_EQ(library_.Symbol(name), nullptr) << name;
  }
}

TEST_F(LoadedLibrary, CountsObjectsAndReferencesLikeTheLinkedLibrary) {
  EXPECT_EQ(canUnloadNow_(), S_OK);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject_(CLSID_Velmora, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  // A factory alone does not keep the library loaded.
  EXPECT_EQ(canUnloadNow_(), S_OK);
  EXPECT_EQ(factory->LockServer(/*lock=*/1), E_NOTIMPL);
  EXPECT_EQ(canUnloadNow_(), S_OK);

  IVelmora* first = nullptr;
  IVelmora* second = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVelmora, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVelmora, reinterpret_cast<void**>(&second)),
            S_OK);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);

  IUnknown* unknown = nullptr;
  ASSERT_EQ(first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown->AddRef(), 3u);
  EXPECT_EQ(unknown->Release(), 2u);
  EXPECT_EQ(unknown->Release(), 1u);

  // The object's operations run through the __stdcall slots as well.
  uint32_t programs = 99;
  EXPECT_EQ(first->GetProgramCount(&programs), S_OK);
  EXPECT_EQ(programs, 0u);

  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  EXPECT_EQ(second->Release(), 0u);
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(LoadedLibrary, RefusesOtherClassesWithoutWriting) {
  void* sentinel = &library_;
  void* out = sentinel;
  EXPECT_EQ(getClassObject_(IID_IVelmora, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, sentinel);
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

}  // namespace
}  // namespace velmora::testing
