/*
 * Defines the constructor and destructor where CVideoDecoder is complete, which unique_ptr needs
 * to delete it.
 */
#include "core/media/DecodedFrame.h"

#include "platform/codecs/VideoDecoder.h"

SDecodedFrame::SDecodedFrame() = default;
SDecodedFrame::~SDecodedFrame() = default;
