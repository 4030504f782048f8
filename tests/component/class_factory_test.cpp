// The factory and object rules of the component shell.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "com_helpers.h"
#include "component/allocation_faults.h"
#include "velmora/velmora.h"

namespace velmora::testing {
namespace {

// Checks the answers, reference counts and lifetime rules of the exported functions, the factory
// and the objects it makes. Output pointers are preset to kSentinel, and DllCanUnloadNow tells
// whether an object is still alive. That answer covers the whole process, so each test has to
// release what it created or later tests would see S_FALSE.
constexpr GUID kOtherGuid = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
// Never dereferenced. If it is still in the output after a call, nothing was written; a null
// pointer there means that the call cleared it.
void* const kSentinel = reinterpret_cast<void*>(0x5A5A5A5A);

TEST(DllGetClassObject, RefusesAnUnknownClassAndWritesNothing) {
  void* out = kSentinel;
  // The expected code is CLASS_E_CLASSNOTAVAILABLE. An unknown class leaves the output alone,
  // while a known class asked for a wrong interface clears it.
  EXPECT_EQ(DllGetClassObject(kOtherGuid, IID_IClassFactory, &out),
            static_cast<HRESULT>(0x80040111));
  EXPECT_EQ(out, kSentinel);
}

// Shared by the factory and object suites. description becomes part of the test name, so it must
// be unique within a suite and hold only letters and digits.
struct QueryCase {
  const char* description;
  const IID* iid;
  HRESULT expected;
};

class FactoryQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(FactoryQuery, AnswersOnlyToItsOwnInterfaces) {
  void* out = kSentinel;
  const HRESULT result = DllGetClassObject(CLSID_Velmora, *GetParam().iid, &out);
  EXPECT_EQ(result, GetParam().expected);
  if (result == S_OK) {
    ASSERT_NE(out, nullptr);
    // Its count was 1: this Release frees it (ASan reports a leak otherwise).
    EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
  } else {
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);  // factories do not keep the library loaded
}

INSTANTIATE_TEST_SUITE_P(Iids, FactoryQuery,
                         ::testing::Values(QueryCase{"IUnknown", &IID_IUnknown, S_OK},
                                           QueryCase{"IClassFactory", &IID_IClassFactory, S_OK},
                                           QueryCase{"IVelmora", &IID_IVelmora, E_NOINTERFACE},
                                           QueryCase{"Other", &kOtherGuid, E_NOINTERFACE}),
                         [](const auto& row) { return std::string(row.param.description); });

class ObjectQuery : public ::testing::TestWithParam<QueryCase> {};

// Object interfaces are reached through the factory alone: IVelmora is refused by
// DllGetClassObject but given here, and IClassFactory the other way round.
TEST_P(ObjectQuery, CreateInstanceAnswersOnlyToTheObjectsInterfaces) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_Velmora, IID_IClassFactory, factory.out()), S_OK);
  void* out = kSentinel;
  const HRESULT result = factory->CreateInstance(nullptr, *GetParam().iid, &out);
  EXPECT_EQ(result, GetParam().expected);
  if (result == S_OK) {
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
  } else {
    EXPECT_EQ(out, nullptr);
  }
  // Reached while the factory is still held, so only objects count here. After a refused interface
  // it also shows that no half-made object was left behind.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Iids, ObjectQuery,
                         ::testing::Values(QueryCase{"IUnknown", &IID_IUnknown, S_OK},
                                           QueryCase{"IVelmora", &IID_IVelmora, S_OK},
                                           QueryCase{"IVelmora2", &IID_IVelmora2, S_OK},
                                           QueryCase{"IClassFactory", &IID_IClassFactory,
                                                     E_NOINTERFACE},
                                           QueryCase{"Other", &kOtherGuid, E_NOINTERFACE}),
                         [](const auto& row) { return std::string(row.param.description); });

TEST(CreateInstance, RefusesAggregationAndBuildsNothing) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_Velmora, IID_IClassFactory, factory.out()), S_OK);
  void* out = kSentinel;
  // The expected code is CLASS_E_NOAGGREGATION. The factory serves as the outer object merely
  // because the argument has to be non-null.
  EXPECT_EQ(factory->CreateInstance(factory.get(), IID_IVelmora, &out),
            static_cast<HRESULT>(0x80040110));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(LockServer, IsNotImplementedAndCountsNothing) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_Velmora, IID_IClassFactory, factory.out()), S_OK);
  EXPECT_EQ(factory->LockServer(1), E_NOTIMPL);
  // A lock that was counted would give S_FALSE here.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  EXPECT_EQ(factory->LockServer(0), E_NOTIMPL);
}

TEST(Object, InterfacesShareOneReferenceCount) {
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(object.get()));
  // The count goes 1 after creation, 2 after QueryInterface and 3 here; the two releases below
  // bring it back to the one reference that object holds.
  EXPECT_EQ(unknown->AddRef(), 3u);
  EXPECT_EQ(unknown->Release(), 2u);
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  object.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(Object, SecondInterfaceIsTheSameObjectWithIVelmoraAsItsPrefix) {
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  IVelmora2* second = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IVelmora2, reinterpret_cast<void**>(&second)), S_OK);
  // One vtable: an old host's IVelmora slots are the first slots of IVelmora2.
  EXPECT_EQ(static_cast<void*>(second), static_cast<void*>(object.get()));
  // In the COM layout the first word of an object is its vtable pointer, so this compares the
  // tables themselves.
  EXPECT_EQ(*reinterpret_cast<void**>(second), *reinterpret_cast<void**>(object.get()));
  EXPECT_EQ(second->Release(), 1u);
}

// Each later interface is the same object through the same one vtable, so a
// host holding any of them calls the same slots.
class LaterInterface : public ::testing::TestWithParam<std::pair<const char*, const IID*>> {};

// IUnknown is enough to hold any of the interfaces, since only the address, the table and Release
// are used.
TEST_P(LaterInterface, IsTheSameObjectWithTheSameVtable) {
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  IUnknown* later = nullptr;
  ASSERT_EQ(object->QueryInterface(*GetParam().second, reinterpret_cast<void**>(&later)), S_OK);
  EXPECT_EQ(static_cast<void*>(later), static_cast<void*>(object.get()));
  EXPECT_EQ(*reinterpret_cast<void**>(later), *reinterpret_cast<void**>(object.get()));
  EXPECT_EQ(later->Release(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, LaterInterface,
                         ::testing::Values(std::make_pair("IVelmora3", &IID_IVelmora3),
                                           std::make_pair("IVelmora4", &IID_IVelmora4),
                                           std::make_pair("IVelmora5", &IID_IVelmora5)),
                         [](const auto& row) { return std::string(row.param.first); });

// Two objects are needed to tell a count from a mere flag: releasing the first must not report the
// library as free while the second lives.
TEST(Object, LiveCountFollowsEveryObject) {
  ComPtr<IVelmora> first;
  ComPtr<IVelmora> second;
  ASSERT_EQ(CreateVelmora(first), S_OK);
  ASSERT_EQ(CreateVelmora(second), S_OK);
  first.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  second.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Object creation makes three guarded allocations (object, its first
// session, that session's parser). Failing each one must unwind what was built and leave nothing
// alive; the sanitizer build reports any leak.
class CreationFailure : public ::testing::TestWithParam<int> {
 protected:
  // The fault setting outlives the test object. Disarming it here as well keeps it from reaching
  // the next test if the body is left early.
  void TearDown() override { component::FailAllocationAfter(-1); }
};

TEST_P(CreationFailure, UnwindsEverythingBuiltSoFar) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_Velmora, IID_IClassFactory, factory.out()), S_OK);
  // Armed only once the factory exists, so the count starts with the allocations of
  // CreateInstance: 0 fails the first, 2 lets two pass and fails the third.
  component::FailAllocationAfter(GetParam());
  void* out = kSentinel;
  const HRESULT result = factory->CreateInstance(nullptr, IID_IVelmora, &out);
  // Disarmed before the checks, so that the second CreateInstance below runs without a fault.
  component::FailAllocationAfter(-1);
  EXPECT_LT(result, 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  // The factory still works afterwards.
  ComPtr<IVelmora> object;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IVelmora, object.out()), S_OK);
}

// One value for each guarded allocation. A further allocation during creation needs a further
// value here, or its failure path goes untested.
INSTANTIATE_TEST_SUITE_P(EachAllocation, CreationFailure, ::testing::Values(0, 1, 2),
                         [](const auto& row) { return "Allocation" + std::to_string(row.param); });

}  // namespace
}  // namespace velmora::testing
