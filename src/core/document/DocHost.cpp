/*
 * Gives hosts a default presence test that asks the real file system.
 */
#include "DocHost.h"

#include "platform/FileSystem.h"

bool CDocHost::PathExists(const std::string& path) { return platform::PathExists(path); }
