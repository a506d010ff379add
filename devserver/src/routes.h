// The HTTP surfaces of the service: the wire API with the push relay (served
// over HTTPS to the app) and the admin API (plain HTTP on loopback, tests only).
#pragma once

#include <httplib.h>

#include "service.h"

namespace devserver {

void install_wire_routes(httplib::Server& server, Service& service);
void install_admin_routes(httplib::Server& server, Service& service);

}  // namespace devserver
