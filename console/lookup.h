// Turns the names that an operator types into interfaces and addresses.
// Where a name will not do, each of these says so on the running process's output.
#pragma once

#include <optional>
#include <string>

#include "ax25/header.h"
#include "net/if/iface.h"

namespace zav {

// Null after "Interface ... unknown".
iface* lookup_interface(const std::string& name);
// The same, and null after "Interface ... not asy port".
iface* lookup_serial_line(const std::string& name);

// For attach commands: false after "Interface ... already exists".
bool lookup_name_is_free(const std::string& name);

// Nothing after "Host ... unknown". It may wait for a name server, so look up a host first and an interface last.
std::optional<u32> lookup_host(const std::string& name);
// The same for the commands that say "Unknown host ...".
std::optional<u32> lookup_address(const std::string& name);

// The path that the words name. Nothing after a complaint.
std::optional<ax25_path> lookup_digipeaters(std::span<const std::string> words);

}  // namespace zav
