#pragma once
// What Initialize learns of the core's process objects in a binary of stand-ins: present
// unless a test says otherwise.

void SetProcessObjectsStandInPresent(bool present);
