// What the test hooks keep of the calls the shim receives (call_record.cpp
// notes them, test_hooks.cpp hands them to tests): for tests only.
#pragma once

#include <winshim/recorded_call.h>

#include <string>
#include <vector>

struct CallRecord {
  bool recording = false;
  std::vector<ShimCall> calls;
  std::string failNext;  // the service whose next call fails
};

CallRecord& callRecord();
