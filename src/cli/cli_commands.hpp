#pragma once
// Subcommands of velmora-cli. Each takes its arguments (after the subcommand name) and
// returns the process exit status.
#include <string>
#include <vector>

namespace velmora::cli {

using Args = std::vector<std::string>;

int cmd_eval(const Args& args);
int cmd_state(const Args& args);
int cmd_usar_aqui(const Args& args);
int cmd_normalize(const Args& args);
int cmd_device_id(const Args& args);
int cmd_deliver(const Args& args);
int cmd_contacts(const Args& args);
int cmd_export_history(const Args& args);
int cmd_stamp(const Args& args);

} // namespace velmora::cli
