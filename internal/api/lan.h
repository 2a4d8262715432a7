#pragma once

#include <cstdio>

#include "internal/database/store.h"
#include "internal/domain/tls_certificate.h"
#include "internal/http/server.h"

namespace tidemarsh::api {

// The LAN listener's certificate files: the folder tls/ beside the database.
domain::CertificateFiles LanCertificateFiles(const db::Store& store);

// At start, after the loopback listener: when server mode is on (the stored
// setting, or TIDEMARSH_LISTEN / TIDEMARSH_LAN_PORT), makes or loads the
// certificate and starts the LAN listener on the machine's addresses,
// printing each address to open on `out`. A failure is printed and kept for
// the settings page (Server::SetLanError); the loopback side serves on.
void StartServerMode(http::Server& srv, std::FILE* out);

}  // namespace tidemarsh::api
