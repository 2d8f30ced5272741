#pragma once

#include <QString>

#include <memory>

class MCShortVideoMessageBody;

// Plays a short video message: the file comes from the message cache or is downloaded, is
// copied once to "sv_<name>.mp4" in the cache folder, and that copy opens in the video player
// window. A video whose file did not arrive is not played. GUI thread.
class MCShortVideoUtil {
public:
    MCShortVideoUtil() = delete;
    static void playShortVideoWithMessageBody(const std::shared_ptr<MCShortVideoMessageBody>& body);
    // The copy the player opens; empty when the body names no safe cache file.
    static QString playableCopyPath(const std::shared_ptr<MCShortVideoMessageBody>& body);
};
