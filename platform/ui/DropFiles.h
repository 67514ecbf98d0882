#pragma once
// File-drop blocks: the paths of a drop in the original platform's layout (a 20-byte header
// whose first field is the offset of the list, then each path with a zero byte, then one more
// zero byte), handed from window to window with WM_DROPFILES. The receiver frees the block.

#include <string>
#include <vector>

namespace ui {

void* CreateDropBlock(const std::vector<std::string>& paths);
// The paths of a block; empty for a null block.
std::vector<std::string> QueryDropBlock(const void* block);
void FreeDropBlock(void* block);

}  // namespace ui
