/*
 * Takes one object through the exported COM entry points, from class factory to unload check.
 */
#include <gtest/gtest.h>

#include "velmora/velmora.h"

TEST(Smoke, CreatesAndReleases) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(DllGetClassObject(CLSID_Velmora, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IVelmora* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVelmora, reinterpret_cast<void**>(&object)), S_OK);
  // Object and factory are still referenced here, so unloading must be refused.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  object->Release();
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}
