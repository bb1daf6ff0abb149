#pragma once

#include <string>
#include <vector>

#include "velapi/VELapi.h"

namespace vel {

// The client registered with the API object, kept process-wide so that
// instances can find content files in the user's content folders. Set and
// cleared by the API object on the user-interface thread; read under a mutex.
void registerClient(const VELapi* api, VELapi::Client* client);
void unregisterApi(const VELapi* api);

// The client registered now (null for none).
[[nodiscard]] VELapi::Client* registeredClientNow();

// The content folders a client names (none without a client).
[[nodiscard]] std::vector<std::string> contentFolders(VELapi::Client* client);

// A content file with the same file name as path in one of the content
// folders, or "" when there is none.
[[nodiscard]] std::string findInContentFolders(const std::string& path);

} // namespace vel
