// The desktop's proxy library as discovery's last source: GNOME's settings
// written with gsettings (keyfile backend) under a private HOME, PAC scripts
// from a file and from a loopback server, the proxy variables, and how it
// ranks against the older sources.

#include <string>
#include <vector>

#include "ProxySettings.h"
#include "download_test_support.h"

namespace {

const char kUrl[] = "http://support.example/velmoran/interfaces/web/isd/session.asp";
const char kGnome[] = "127.0.0.1:3128 (desktop proxy settings)";
const char kNone[] = "none found, direct connection";
const std::string kType4Profile = "user_pref(\"network.proxy.type\", 4);\n";

struct Row {
    const char* name;
    const char* found;
    const char* gnome = "";  // "manual", "pac-file", "pac-http" or "" (not set)
    std::string pac = "";    // what FindProxyForURL does, as JavaScript
    std::vector<std::pair<const char*, std::string>> variables = {};
    std::vector<std::pair<const char*, std::string>> files = {};  // under HOME
    const char* url = kUrl;
    const char* logged = nullptr;
    const char* credentials = "";  // from the proxy's URL: used, never logged
};

const Row kRows[] = {
    {"GnomeManual", kGnome, "manual"},
    {"PacFile", "127.0.0.1:3129 (desktop proxy settings)", "pac-file",
     "return 'PROXY 127.0.0.1:3129; DIRECT';"},
    {"PacServed", "socks5://127.0.0.1:1080 (desktop proxy settings)", "pac-http",
     "return 'SOCKS5 127.0.0.1:1080; PROXY 127.0.0.1:9';"},
    {"PacLoops",
     kNone,
     "pac-file",
     "while (true) {}",
     {},
     {},
     kUrl,
     "[PS:LoadProxySettings] Desktop proxy settings: "},  // no answer in time (a sanitizer may end it sooner)
    {"PacThrows", kNone, "pac-file", "throw new Error('no');"},
    {"PacGarbage", kNone, "pac-file", "return 'BANANA 1.2.3.4:5; ###';"},
    {"HttpsProxyForHttps",
     "127.0.0.1:3130 (desktop proxy settings)",
     "",
     "",
     {{"http_proxy", "127.0.0.1:1"}, {"https_proxy", "http://127.0.0.1:3130"}},
     {},
     "https://support.example/x"},
    {"CredentialsInTheUrl",
     "127.0.0.1:3130 (desktop proxy settings)",
     "",
     "",
     {{"http_proxy", "http://alice:s3cret@127.0.0.1:3130"}},
     {},
     kUrl,
     nullptr,
     "alice:s3cret"},
    {"NoProxyForTheServer",
     kNone,
     "",
     "",
     {{"http_proxy", "http://127.0.0.1:3130"}, {"no_proxy", "support.example"}}},
    // The browser only points at the system settings; GNOME's are evaluated.
    {"FirefoxType4ThenGnome",
     kGnome,
     "manual",
     "",
     {},
     {{".mozilla/firefox/p.default/prefs.js", kType4Profile}}},
    {"OldSourceWins",
     "10.1.1.1:81 (Opera settings)",
     "manual",
     "",
     {},
     {{".opera/opera6.ini", "[Proxy]\nHTTP server=10.1.1.1:81\nUse HTTP=1\n"}}},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class DesktopProxy : public ::testing::TestWithParam<Row> {
protected:
    void Gsettings(const std::string& schema, const std::string& key, const std::string& value) {
        const auto r = testsupport::Run({"/usr/bin/gsettings", "set", schema, key, value}, 20000);
        ASSERT_EQ(0, r.exitCode) << r.output;
    }

    ProxyHome home;
};

TEST_P(DesktopProxy, FindsWhatTheDesktopSays) {
    const Row& row = GetParam();
    home.GnomeTool("");
    dltest::HttpServer server;
    server->Get("/proxy.pac", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("function FindProxyForURL(url, host) { " + row.pac + " }",
                        "application/x-ns-proxy-autoconfig");
    });
    server.Start();

    const std::string gnome = row.gnome;
    if (!gnome.empty()) {
        // As a GNOME session has them, for gsettings and for the launcher alike.
        home.Set("GSETTINGS_BACKEND", "keyfile");
        home.Set("XDG_CURRENT_DESKTOP", "GNOME");
        Gsettings("org.gnome.system.proxy", "ignore-hosts", "[]");
        if (gnome == "manual") {
            Gsettings("org.gnome.system.proxy.http", "host", "127.0.0.1");
            Gsettings("org.gnome.system.proxy.http", "port", "3128");
        } else {
            home.Put("proxy.pac", "function FindProxyForURL(url, host) { " + row.pac + " }");
            Gsettings(
                "org.gnome.system.proxy", "autoconfig-url",
                gnome == "pac-file" ? "file://" + home.path() + "/proxy.pac" : server.url("/proxy.pac"));
        }
        Gsettings("org.gnome.system.proxy", "mode", gnome == "manual" ? "manual" : "auto");
    }
    for (const auto& [name, value] : row.variables) home.Set(name, value);
    for (const auto& [file, content] : row.files) home.Put(file, content);

    ProxySettings settings;
    EXPECT_EQ(std::string(row.found) != kNone, settings.LoadProxySettings(row.url));
    EXPECT_EQ(row.found, home.Found()) << home.Log();
    EXPECT_EQ(row.credentials, settings.GetCredentials());
    EXPECT_EQ(std::string::npos, home.Log().find("s3cret"));
    if (row.logged) {
        EXPECT_NE(std::string::npos, home.Log().find(row.logged)) << home.Log();
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, DesktopProxy, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
