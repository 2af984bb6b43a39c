// Where the update check asks and downloads, whose signature an installer must carry, and how
// long each transfer may take. Read from the machine store when a check or a download starts,
// over the build's defaults; inside a sandbox both addresses default to empty, and an empty
// address means that nothing is fetched.
#pragma once

#include "platform/update/HttpTransfer.h"

#include <QString>

namespace vantrel {

struct UpdateSettings {
    QString checkAddress;          // UpdateCheckAddress: base of the version files, ends in "/"
    QString downloadAddress;       // UpdateDownloadAddress: base of the installers, ends in "/"
    QString publisher;             // UpdatePublisher: the signer an installer must carry
    QString publisherCertificate;  // UpdatePublisherCertificate: the publisher's PEM certificate (Linux)
    // A version file is a few bytes; a site that accepts and never answers must not hold the
    // window for ever.
    platform::HttpLimits versionFile{std::chrono::seconds(15), std::chrono::seconds(30), std::chrono::seconds(0), 4096};
    // An installer may take long on a slow line, but not stall.
    platform::HttpLimits installer{std::chrono::seconds(15), std::chrono::seconds(0), std::chrono::seconds(120),
                                   std::uint64_t{1} << 30};
};

UpdateSettings LoadUpdateSettings();

}  // namespace vantrel
