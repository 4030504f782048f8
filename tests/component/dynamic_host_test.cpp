// A host that loads the shared library at run time, as a Windows host loads
// the DLL: resolve the two entry points, create, query, release, unload.
#include <gtest/gtest.h>

#include "platform/shared_library.h"
#include "velmora/velmora.h"

namespace velmora::testing {
namespace {

using GetClassObject = HRESULT(VELMORA_ENTRY_CALL*)(REFCLSID, REFIID, void**);
using CanUnloadNow = HRESULT(VELMORA_ENTRY_CALL*)();

// Raw pointers are used instead of a holder so that the count returned by each Release can be
// checked.
TEST(DynamicHost, LoadsCreatesQueriesAndReleases) {
  platform::SharedLibrary library;
  ASSERT_TRUE(library.Open(VELMORA_SHARED_LIBRARY)) << VELMORA_SHARED_LIBRARY;
  auto getClassObject = reinterpret_cast<GetClassObject>(library.Symbol("DllGetClassObject"));
  auto canUnloadNow = reinterpret_cast<CanUnloadNow>(library.Symbol("DllCanUnloadNow"));
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnloadNow, nullptr);
  EXPECT_EQ(library.Symbol("CVelmoraObj"), nullptr);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(CLSID_Velmora, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  IVelmora* velmora = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVelmora, reinterpret_cast<void**>(&velmora)),
            S_OK);
  // The live object keeps the library in use. The same call gives S_OK further down while the
  // factory is still held, so a factory reference alone does not count.
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(velmora->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // QueryInterface added a second reference, so one is left.
  EXPECT_EQ(unknown->Release(), 1u);
  // Starts at a value other than the expected 0, to show that the call wrote its result.
  uint32_t programs = 99;
  EXPECT_EQ(velmora->GetProgramCount(&programs), S_OK);
  EXPECT_EQ(programs, 0u);
  EXPECT_EQ(velmora->Analyze(), E_VELMORA_NOSYNC);
  EXPECT_EQ(velmora->Release(), 0u);
  EXPECT_EQ(canUnloadNow(), S_OK);
  EXPECT_EQ(factory->Release(), 0u);
  // Unloading comes last because Release runs code inside the library.
  library.Close();
}

}  // namespace
}  // namespace velmora::testing
