// Small file helpers of the fault tests, which handle data files of tens of
// megabytes many times over: whole files in one read, names in lower case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A whole file in one pass of reads; fails the test when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// The name with its ASCII letters in lower case.
std::string LowerCase(std::string name);
