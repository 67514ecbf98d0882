#pragma once
// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks), as used for the
// "Authorization: Basic " header.

#include <string>

class CDataArray;

std::string EncodeBase64(const CDataArray& data);
