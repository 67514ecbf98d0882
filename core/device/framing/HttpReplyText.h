#pragma once
// How an error line tells what an HTTP reply held, for every requester of a server: the
// same words for a list, a status stream, a picture or a pan/tilt answer.

#include <string>

#include "core/runtime/StdStr.h"

class CDataArray;

// A server's text for an error line: credentials starred out, control characters escaped
// (no forged log lines), cut after 200 bytes with "...".
std::string QuoteServerText(const CDataArray& bytes);
// The Content-Type of a reply's header lines; empty when it has none or an empty one.
CStdStr ReplyContentType(const CDataArray& header);
// " encoded as <coding>" for a reply with a Content-Encoding, else empty.
CStdStr ReplyEncodingNote(const CDataArray& header);
// What a wrong reply held, for an error line: its Content-Type, else "no Content-Type", its
// encoding, and the body quoted when there is one.
CStdStr WhatCameText(const CDataArray& header, const CDataArray& body);
