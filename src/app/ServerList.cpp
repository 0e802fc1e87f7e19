#include "app/ServerList.h"

#include "common/Text.h"

#include <windows.h>

#include <ctime>
#include <mutex>
#include <random>

namespace {

// Each child element, by position and whatever its name, with a non-empty OnlinePath.
void appendOnlinePaths(const XmlElement* parent, std::vector<std::string>& list) {
    if (!parent) return;
    for (const XmlElement& child : parent->children) {
        std::string path = child.attribute("OnlinePath");
        if (!path.empty()) list.push_back(path);
    }
}

}  // namespace

void parseServerList(const XmlElement& root, AppState& state) {
    const XmlElement* client = root.child("Client");
    if (client && client->hasAttribute("version")) state.serverVersion = client->attribute("version");
    appendOnlinePaths(client, state.clientUpdateInfo);
    appendOnlinePaths(root.path("Plugin/KingSoft"), state.onlinePathsFormal);
    appendOnlinePaths(root.path("Plugin/KingSoft_exp"), state.onlinePathsExp);
    appendOnlinePaths(root.path("Plugin/Snda"), state.onlinePathsSnda);
    appendOnlinePaths(root.child("Price"), state.priceInfo);
    if (const XmlElement* server = root.path("UserConfig/Server")) {
        if (server->hasAttribute("Host")) state.configServerHost = server->attribute("Host");
        if (server->hasAttribute("Addr")) state.configServerPath = server->attribute("Addr");
        if (server->hasAttribute("Port")) state.configServerPort = std::int32_t(leadingInteger(server->attribute("Port")));
    }
    if (const XmlElement* download = root.path("UserConfig/ConfigDownland"))
        if (download->hasAttribute("OnlinePath")) state.configDownloadBase = download->attribute("OnlinePath");
    state.configServerUrl = "http://" + state.configServerHost + state.configServerPath;
}

std::string defaultServerList(const std::string& distServerA, const std::string& distServerB,
                              const std::string& configServerHost) {
    auto servers = [&](const std::string& role) {
        return "\t\t<Server OnlinePath=\"" + distServerA + "/" + role + "\"/>\r\n" + "\t\t<Server OnlinePath=\"" +
               distServerB + "/" + role + "\"/>\r\n";
    };
    auto group = [&](const std::string& name, const std::string& role) {
        return "\t\t<" + name + ">\r\n" + servers(role) + "\t\t</" + name + ">\r\n";
    };
    std::string text = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<VandraSerList>\r\n";
    text += "\t<Client version=\"2.37\">\r\n" + servers("Client/") + "\t</Client>\r\n";
    text += "\t<Plugin>\r\n" + group("KingSoft", "Plugin/KingSoft/") + group("KingSoft_exp", "Plugin/KingSoft_exp/") +
            group("Snda", "Plugin/Snda/") + "\t</Plugin>\r\n";
    text += "\t<UserConfig>\r\n\t\t<Server Host=\"" + configServerHost +
            "\" Addr=\"/jx3/vandra/login.php\" Port=\"80\"/>\r\n\t\t<ConfigDownland OnlinePath=\"http://" +
            configServerHost + "/jx3/vandra/configfile/\"/>\r\n\t</UserConfig>\r\n";
    text += "</VandraSerList>\r\n";
    return text;
}

std::string pickRandom(const std::vector<std::string>& list) {
    if (list.empty()) return {};
    // One generator for the process: the C runtime's state is per thread and
    // unseeded on workers, so every worker would make the same first draw.
    static std::mutex guard;
    static std::mt19937 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), unsigned(GetTickCount()), unsigned(GetCurrentProcessId()),
                           unsigned(std::time(nullptr))};
        return std::mt19937(seed);
    }();
    std::lock_guard lock(guard);
    return list[std::uniform_int_distribution<size_t>(0, list.size() - 1)(generator)];
}
