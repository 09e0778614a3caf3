#pragma once

#include "formats/NcduJson.h"
#include "fs/ScanOptions.h"
#include "kept/KeptTotals.h"
#include "remote/RemoteScan.h"

#include <string>

// Scans source on its machine over ssh and reads the scan file as it streams in, as
// formats::ReadNcduExport reads a file: totals replaced only when the whole file came.
// limits.progress stopping the read kills ssh, and with it the remote command (error
// "Cancelled"). Any other failure says why in error: ssh's or the remote side's, or the
// reader's, with what ssh wrote to its standard error.
bool ReadRemoteScan(const platform::RemoteSource& source, const platform::ScanOptions& options,
                    platform::KeptTotals& totals, formats::NcduScanInfo& info, std::string& error,
                    const formats::NcduReadLimits& limits = {});
