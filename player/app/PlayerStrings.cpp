/*
 * Holds the player's string table and registers it during static initialisation; LoadPlayerString
 * then finds a text by id. Initialisers in other source files must not call it, as their order
 * against this registration is not fixed.
 */
#include "player/app/PlayerStrings.h"

#include "platform/os/StringResource.h"

namespace {

const os::SStringResource kPlayerStrings[] = {
    {2004, "Reelvant"},
    {2009, "File Name :"},
    {2010, "Start Time :"},
    {2011, "Finish Time :"},
    {2012, "Duration :"},
    {2013, "Reelvant - Information"},
    {2014, "Reelvant version "},
    {2015, "Copyright (C) Corvell. All rights reserved."},
    {2018, "Reelvant - Properties"},
    {2044, "Codec :"},
};

// In this file so that linking LoadPlayerString brings the table along.
const os::CStringTableRegistration kPlayerStringsRegistration(nullptr, kPlayerStrings);

}  // namespace

CStdStr LoadPlayerString(uint16_t id) {
  CStdStr text;
  text.Load(id);
  return text;
}
