#pragma once
// xmllint's verdict on a text as an XML document, for tests that check what the core writes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

// Empty when the text is well-formed; otherwise xmllint's complaint.
inline std::string XmllintComplaint(const std::string& text) {
  static const std::string run = std::to_string(std::random_device()());
  const std::string base = ::testing::TempDir() + "reelvant_xmllint_" + run;
  {
    std::ofstream file(base + ".xml", std::ios::binary | std::ios::trunc);
    file << text;
  }
  const int status = std::system(("xmllint --noout " + base + ".xml >" + base + ".out 2>&1").c_str());
  std::ifstream output(base + ".out");
  const std::string complaint((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
  std::remove((base + ".xml").c_str());
  std::remove((base + ".out").c_str());
  return status == 0 ? std::string() : complaint.empty() ? "xmllint failed" : complaint;
}
