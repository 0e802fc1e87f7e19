#pragma once
// The settings file: section "Setting" of configIniPath, read and written at
// once through the private-profile functions (missing file or key: the default).
#include <string>

struct SettingKey {
    const char* name;
    const char* defaultValue;
};

namespace setting {
// The user's choices.
inline constexpr SettingKey gamePathFormal{"gamepath_formal", ""};
inline constexpr SettingKey gamePathExp{"gamepath_exp", ""};
inline constexpr SettingKey gamePathSnda{"gamepath_snda", ""};
inline constexpr SettingKey nowGameType{"nowgametype", ""};
inline constexpr SettingKey doWithUnknowns{"DoWithUnKnows", "0"};
inline constexpr SettingKey updateOnStart{"ifUpDataOnStart", "true"};
inline constexpr SettingKey autoDownloadPrice{"AutoDownloadPriceDate", "true"};
inline constexpr SettingKey autorunGame{"ifAutorunGame", "false"};
inline constexpr SettingKey assistantTreasure{"AssistantTreasure", "0"};
inline constexpr SettingKey unList{"UnList", ""};
inline constexpr SettingKey select{"Select", ""};
inline constexpr SettingKey authKey{"AuthKey", ""};
inline constexpr SettingKey userName{"UserName", ""};
inline constexpr SettingKey priceMd5{"PriceMD5", ""};
// How the program reaches the servers: "system" (the system's proxy settings),
// "none" (direct) or a proxy "host:port".
inline constexpr SettingKey proxyMode{"ProxyMode", "system"};
// Client folders the helper package was put into and not yet taken out of, joined by "|".
inline constexpr SettingKey helperPackageFolders{"HelperPackageFolders", ""};

// Where the servers and web pages are: scheme and host, no trailing slash.
// Settings so that tests and the local stand-in can point the program at loopback.
inline constexpr SettingKey toolServerBase{"ToolServerBase", "http://tool.dravik.net"};
inline constexpr SettingKey portalBase{"PortalBase", "http://www.dravik.net"};
inline constexpr SettingKey logBase{"LogBase", "http://log.dravik.net"};
inline constexpr SettingKey databaseBase{"DatabaseBase", "http://db.dravik.net"};
inline constexpr SettingKey forumBase{"ForumBase", "http://bbs.dravik.net"};
inline constexpr SettingKey voiceSiteBase{"VoiceSiteBase", "http://www.zeph-voice.net"};
inline constexpr SettingKey distServerA{"DistServerA", "http://dl1.dravik.net"};
inline constexpr SettingKey distServerB{"DistServerB", "http://dl2.dravik.net"};
inline constexpr SettingKey configServerHost{"ConfigServerHost", "cfg.dravik.net"};
inline constexpr SettingKey kingsoftUpdateBase{"KingsoftUpdateBase", "http://update-formal.dravik.net"};
inline constexpr SettingKey sndaUpdateBase{"SndaUpdateBase", "http://update-snda.dravik.net"};
// How long the splash waits for the server list, in seconds (tests shorten it).
inline constexpr SettingKey initTimeoutSeconds{"InitTimeoutSeconds", "60"};
inline constexpr SettingKey registerPageUrl{"RegisterPageUrl", "http://passport.dravik.net/register.html"};
}  // namespace setting

std::string readSetting(const std::string& key, const std::string& defaultValue = {});
// Without a value the key is removed.
void writeSetting(const std::string& key);
void writeSetting(const std::string& key, const std::string& value);

std::string readSetting(const SettingKey& key);
bool readBoolSetting(const SettingKey& key);  // "true" in any letter case

// AuthKey is kept protected for the current user; a plain value left by an
// earlier version is still accepted and is protected at the next write.
// The marker tells a protected value from a plain one; hex keeps the file plain text.
inline constexpr char kProtectedKeyMarker[] = "dpapi1:";
std::string readAuthKey();
bool writeAuthKey(const std::string& key);

// Empty stays empty; otherwise a backslash is appended unless one ends it.
std::string withTrailingBackslash(const std::string& path);
