/*
 * Tests error objects and the per-thread slot that passes them on. An object is filled through
 * ICreateErrorInfo and read through IErrorInfo; SetErrorInfo stores it in the calling thread's
 * slot and GetErrorInfo takes it out again. Release results are compared with exact counts, so a
 * reference lost or kept too long makes a test fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "orvamail/olert.h"

namespace {

// Takes ownership: the text is freed here, so the caller must not use it again. Null becomes
// "<null>" to keep it apart from an empty string.
std::u16string TakeText(BSTR text) {
  std::u16string result = text != nullptr ? std::u16string(text, SysStringLen(text)) : u"<null>";
  SysFreeString(text);
  return result;
}

// The reference from QueryInterface outlives the release of create, so the caller gets the only
// one and must release it.
IErrorInfo* NewErrorInfo(const char16_t* description) {
  ICreateErrorInfo* create = nullptr;
  EXPECT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(description));
  IErrorInfo* info = nullptr;
  EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  create->Release();
  return info;
}

TEST(ErrorInfoTest, OneObjectSetAndRead) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);

  // A non-null start value shows that the getter writes null for a text that was never set, while
  // still returning S_OK.
  BSTR text = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(info->GetSource(&text), S_OK);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(info->GetHelpFile(&text), S_OK);
  EXPECT_EQ(text, nullptr);

  const GUID guid = IID_IDispatch;
  create->SetGUID(guid);
  create->SetSource(const_cast<LPOLESTR>(u"Source"));
  create->SetDescription(const_cast<LPOLESTR>(u"Description"));
  create->SetHelpFile(const_cast<LPOLESTR>(u"help.txt"));
  create->SetHelpContext(42);
  GUID read{};
  EXPECT_EQ(info->GetGUID(&read), S_OK);
  EXPECT_EQ(read, guid);
  info->GetSource(&text);
  EXPECT_EQ(TakeText(text), u"Source");
  info->GetDescription(&text);
  EXPECT_EQ(TakeText(text), u"Description");
  info->GetHelpFile(&text);
  EXPECT_EQ(TakeText(text), u"help.txt");
  DWORD context = 0;
  EXPECT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(context, 42u);

  // Each read hands out a fresh copy.
  BSTR first = nullptr, second = nullptr;
  info->GetSource(&first);
  info->GetSource(&second);
  EXPECT_NE(first, second);
  SysFreeString(first);
  SysFreeString(second);

  // Setting null takes the text back to the unset state.
  create->SetSource(nullptr);
  info->GetSource(&text);
  EXPECT_EQ(text, nullptr);

  IUnknown* unknown = nullptr;
  ICreateErrorInfo* again = nullptr;
  info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  info->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(&again));
  // Both interfaces belong to one object, so asking back must give the same pointer. The object's
  // IUnknown is the one reached through its IErrorInfo base.
  EXPECT_EQ(again, create);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(info));
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(info->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // Four references are open: create, info, unknown and again. The refused query added none, so
  // the fourth release must return 0.
  unknown->Release();
  again->Release();
  info->Release();
  EXPECT_EQ(create->Release(), 0u);
}

TEST(ErrorInfoTest, ReadingHandsOverAndClears) {
  IErrorInfo* info = NewErrorInfo(u"first");
  ASSERT_EQ(SetErrorInfo(0, info), S_OK);
  EXPECT_EQ(info->Release(), 1u);  // the thread's slot holds the other reference

  IErrorInfo* read = nullptr;
  // The slot's own reference moves to read and none is added. That is why the single release at
  // the end reaches 0.
  ASSERT_EQ(GetErrorInfo(0, &read), S_OK);
  EXPECT_EQ(read, info);
  read = reinterpret_cast<IErrorInfo*>(1);
  EXPECT_EQ(GetErrorInfo(0, &read), S_FALSE);
  EXPECT_EQ(read, nullptr);
  EXPECT_EQ(info->Release(), 0u);
}

TEST(ErrorInfoTest, SetReplacesAndNullClears) {
  IErrorInfo* first = NewErrorInfo(u"first");
  IErrorInfo* second = NewErrorInfo(u"second");
  SetErrorInfo(0, first);
  SetErrorInfo(0, second);
  // The test and the slot held one reference each; replacing the object dropped the slot's, so
  // this release is the last.
  EXPECT_EQ(first->Release(), 0u);
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(second->Release(), 0u);
  IErrorInfo* read = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &read), S_FALSE);
}

TEST(ErrorInfoTest, RefusesReservedValuesAndNullOut) {
  // The first argument of both slot functions is reserved and must be 0.
  IErrorInfo* read = nullptr;
  EXPECT_EQ(GetErrorInfo(1, &read), E_INVALIDARG);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
  EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
  EXPECT_EQ(CreateErrorInfo(nullptr), E_INVALIDARG);
}

TEST(ErrorInfoTest, EachThreadHasItsOwn) {
  IErrorInfo* mine = NewErrorInfo(u"mine");
  SetErrorInfo(0, mine);
  std::thread other([] {
    IErrorInfo* read = nullptr;
    // This thread starts with an empty slot although the main thread has just filled its own.
    EXPECT_EQ(GetErrorInfo(0, &read), S_FALSE);
    // Left set when the thread ends: its slot gives the reference back.
    IErrorInfo* left = NewErrorInfo(u"left behind");
    SetErrorInfo(0, left);
    left->Release();
  });
  other.join();
  IErrorInfo* read = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &read), S_OK);
  EXPECT_EQ(read, mine);
  // read and mine are the same object: this drops the reference handed over by the slot, the next
  // line the one from NewErrorInfo.
  read->Release();
  EXPECT_EQ(mine->Release(), 0u);
}

}  // namespace
