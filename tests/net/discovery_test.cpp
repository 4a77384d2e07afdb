// Proxy discovery over a private HOME: which source answers, in which order,
// with real settings files of each desktop and browser. Built twice: the
// desktop rows (real gsettings and the desktop's proxy library) need a
// desktop's packages, the others nothing.

#include <gtest/gtest.h>
#include <regex.h>

#include <optional>

#include "ProxyHome.h"
#include "ProxySettings.h"
#include "ProxySettingsReaders.h"
#include "RegexMatchIterator.h"

using testsupport::ProxyHome;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Row {
    std::string name;
    Pairs files;                                // under HOME
    std::string found;                          // how the log line starts; empty: none found
    Pairs env = {};                             // "@" stands for HOME
    std::optional<std::string> gconftool = "";  // its output; none: nothing to start
    std::string gnome = "";                     // gsettings: "manual", or a PAC script's body
    std::string credentials = "";
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const char kKde[] = ".kde/share/config/kioslaverc";
std::string F(const std::string& name) { return ProxyHome::Fixture(name); }
std::string Pref(const std::string& key, const std::string& value) {
    return "user_pref(\"network.proxy." + key + "\", " + value + ");\n";
}
std::string Manual(const std::string& host) { return Pref("type", "1") + Pref("http", "\"" + host + "\""); }

std::vector<Row> Rows(bool desktop) {
    if (desktop)
        return {
            {"GnomeManual", {}, "127.0.0.1:3128 (desktop proxy settings)", {}, "", "manual"},
            {"PacFile",
             {},
             "127.0.0.1:3129 (desktop proxy settings)",
             {},
             "",
             "return 'PROXY 127.0.0.1:3129; DIRECT';"},
            {"PacSocks",
             {},
             "socks5://127.0.0.1:1080 (desktop proxy settings)",
             {},
             "",
             "return 'SOCKS5 127.0.0.1:1080; PROXY 127.0.0.1:9';"},
            {"PacThrows", {}, "", {}, "", "throw new Error('no');"},
            // The browser only points at the system settings.
            {"FirefoxType4ThenGnome",
             {{".mozilla/firefox/p.default/prefs.js", Pref("type", "4")}},
             "127.0.0.1:3128 (desktop proxy settings)",
             {},
             "",
             "manual"},
            {"OldSourceWins",
             {{".opera/opera6.ini", "[Proxy]\nHTTP server=10.1.1.1:81\nUse HTTP=1\n"}},
             "10.1.1.1:81 (Opera settings)",
             {},
             "",
             "manual"},
        };
    const std::string netscape = F("netscape-prefs/jigdo-netscape4.preferences.js");
    const std::string kde3 = F("kde-kioslaverc/jigdo-kde3-type1-colon.kioslaverc");
    const std::string kdeEnv = F("kde-kioslaverc/chromium-kde-type4-http_proxy.kioslaverc");
    std::vector<Row> rows = {
        {"Nothing", {}, ""},
        {"Mozilla",
         {{".mozilla/default/abcd.slt/prefs.js", F("mozilla-prefs/richlamdev-kali.prefs.js")}},
         "127.0.0.1:8080 (Mozilla profile)"},
        {"FirefoxProfileBesideOtherFolders",
         {{".mozilla/firefox/Crash Reports/x", ""},
          {".mozilla/firefox/profiles.ini", "[Profile0]\nPath=x1y2\n"},
          {".mozilla/firefox/x1y2.default/prefs.js", Manual("http://proxy.example")}},
         "proxy.example:8080 (Firefox profile)"},
        {"OperaAutomatic",
         {{".opera/opera6.ini",
           "[Proxy]\nHTTP Server=o:88\nUse HTTP=1\nUse Automatic Proxy Configuration=1\n"}},
         ""},
        {"KdeWithBlank",
         {{kKde, F("kde-kioslaverc/jinxinkingG-kde5-type1-space.kioslaverc")}},
         "127.0.0.1:7890 (KDE settings)"},
        {"KdeFromVariable",
         {{kKde, kdeEnv}},
         "proxy.example:3128 (KDE settings)",
         {{"http_proxy", "http://proxy.example:3128"}}},
        {"GnomeCommand",
         {},
         "${PROXYSERVER}:81 (GNOME settings)",
         {},
         F("gnome-gconf/jingfenghanmax-blog-gconftool-R-output.txt").c_str()},
        {"GnomeCommandNotQuiteTrue",
         {{".netscape/preferences.js", netscape}},
         "localhost:5865 (Netscape profile)",
         {},
         " host = g.example\n port = 3129\n use_http_proxy = True\n"},
        {"GnomeFileOldSpaces",
         {{".gconf/system/http_proxy/%gconf.xml", F("gnome-gconf/chisimba-old-spaces-hostname.gconf.xml")}},
         "cache.uwc.ac.za:8080 (GNOME settings)",
         {},
         std::nullopt},
        {"HostWithPath",
         {{".netscape/preferences.js", Manual("http://proxy.example:3130/path")}},
         "proxy.example:3130 ("},
        {"PortOfTheProfileWins",
         {{".netscape/preferences.js", Manual("proxy.example:3131") + Pref("http_port", "3128")}},
         "proxy.example:3128 ("},
        {"NothingLeftOfTheHost", {{".netscape/preferences.js", Manual("http:///")}}, ""},
        {"CredentialsInTheVariable",
         {},
         "127.0.0.1:3130 (",
         {{"http_proxy", "http://alice:s3cret@127.0.0.1:3130"}},
         "",
         "",
         "alice:s3cret"},
        {"NoProxyForTheServer",
         {},
         "",
         {{"http_proxy", "http://127.0.0.1:3130"}, {"no_proxy", "support.example"}}},
    };
    // Browser profiles that point elsewhere, and one without a host, leave
    // the search to the next source (KDE 3's type 4 has no variable set).
    const std::string stale = Pref("http", "\"stale.example\"") + Pref("http_port", "3128");
    for (const std::string& prefs : {F("mozilla-prefs/webrtc-proxydetect-type2-pac.prefs.js"),
                                     F("mozilla-prefs/igloo-type5-system.user.js"), stale + Pref("type", "4"),
                                     stale + Pref("type", "0"), Pref("type", "1")})
        rows.push_back(
            {"Elsewhere" + std::to_string(rows.size()),
             {{".mozilla/firefox/q.default/prefs.js", prefs}, {kKde, kdeEnv}, {".config/kioslaverc", kde3}},
             "localhost2:5865 (KDE settings)"});
    // Each source wins over every later one; the environment comes last.
    const Pairs order = {
        {".gconf/system/http_proxy/%gconf.xml", F("gnome-gconf/gourav91-tabs-port80-enabled.gconf.xml")},
        {".mozilla/default/m.slt/prefs.js", Manual("mozilla.example")},
        {".netscape/preferences.js", netscape},
        {".mozilla/firefox/f.default/prefs.js", Manual("firefox.example")},
        {".opera/opera6.ini", F("opera-ini/selenium-opera6-proxy.ini")},
        {kKde, kde3},
        {"xdg/kioslaverc", F("kde-kioslaverc/jinxinkingG-kde5-type1-space.kioslaverc")},
    };
    const char* found[] = {"www-proxy.us.oracle.com:80 (GNOME settings)",
                           "mozilla.example:8080 (Mozilla profile)",
                           "localhost:5865 (Netscape profile)",
                           "firefox.example:8080 (Firefox profile)",
                           "localhost:4444 (Opera settings)",
                           "localhost2:5865 (KDE settings)",
                           "127.0.0.1:7890 (KDE settings)",
                           "env.example:3130 ("};
    for (size_t i = 0; i <= order.size(); ++i)
        rows.push_back({"Order" + std::to_string(i),
                        Pairs(order.begin() + i, order.end()),
                        found[i],
                        {{"XDG_CONFIG_HOME", "@/xdg"}, {"http_proxy", "http://env.example:3130"}},
                        std::nullopt});
    return rows;
}

void Gsettings(const std::string& schema, const std::string& key, const std::string& value) {
    const auto r =
        testsupport::Run({"/usr/bin/gsettings", "set", "org.gnome.system.proxy" + schema, key, value}, 20000);
    ASSERT_EQ(0, r.exitCode) << r.output;
}

class Discovery : public ::testing::TestWithParam<Row> {};

}  // namespace

TEST_P(Discovery, FirstUsableSourceWins) {
    const Row& row = GetParam();
    ProxyHome home;
    home.GnomeTool(row.gconftool ? row.gconftool->c_str() : nullptr);
    for (const auto& [file, content] : row.files) home.Put(file, content);
    for (const auto& [name, value] : row.env)
        setenv(name.c_str(), (value[0] == '@' ? home.path() + value.substr(1) : value).c_str(), 1);
    if (!row.gnome.empty()) {  // as a GNOME session has them, for gsettings and for discovery alike
        setenv("GSETTINGS_BACKEND", "keyfile", 1);
        setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
        Gsettings("", "ignore-hosts", "[]");
        if (row.gnome == "manual") {
            Gsettings(".http", "host", "127.0.0.1");
            Gsettings(".http", "port", "3128");
        } else {
            home.Put("proxy.pac", "function FindProxyForURL(url, host) { " + row.gnome + " }");
            Gsettings("", "autoconfig-url", "file://" + home.path() + "/proxy.pac");
        }
        Gsettings("", "mode", row.gnome == "manual" ? "manual" : "auto");
    }
    ProxySettings settings;
    EXPECT_EQ(settings.LoadProxySettings("http://support.example/velmoran/session.asp"), !row.found.empty());
    const std::string expected = row.found.empty() ? "none found, direct connection" : row.found;
    EXPECT_EQ(home.Found().substr(0, expected.size()), expected) << home.Log();
    EXPECT_EQ(settings.GetCredentials(), row.credentials);
    EXPECT_EQ(home.Log().find("s3cret"), std::string::npos);
}

#ifdef SA_DESKTOP_ROWS
INSTANTIATE_TEST_SUITE_P(Desktop, Discovery, ::testing::ValuesIn(Rows(true)),
                         [](const auto& info) { return info.param.name; });
#else
INSTANTIATE_TEST_SUITE_P(Files, Discovery, ::testing::ValuesIn(Rows(false)),
                         [](const auto& info) { return info.param.name; });

// The readers of the two URL sources, where discovery's log shows too little.
TEST(ProxyUrlReaders, LibproxyAndEnvironment) {
    const struct {
        std::string text, url, expected;  // url empty: a libproxy answer
    } cases[] = {
        {"direct://\nhttp://127.0.0.1:3128\n", "", " :0 "},  // the first usable answer counts
        {"https://s.example:443\nftp://f:21\nsocks5://127.0.0.1:1080\n", "", "socks5 127.0.0.1:1080 "},
        {"SOCKS4A://s\n", "", "socks4a s:1080 "},
        {"http://us%40er:p%3Ass@proxy.example:8080/\n", "", " proxy.example:8080 us@er:p:ss"},
        {"http://[::1]:3128\n", "", " [::1]:3128 "},
        {"garbage\nhttp://\nhttp://h:99999\nhttp://h:12x\nhttp://a b:1\n", "", "none"},
        {"http_proxy=127.0.0.1:3128", "http://a.example/", " 127.0.0.1:3128 "},
        {"HTTP_PROXY=127.0.0.1:3128", "http://a.example/", "none"},
        {"HTTPS_PROXY=h:1\nall_proxy=g:2", "HTTPS://a.example/", " h:1 "},
        {"http_proxy=\nALL_PROXY=socks5h://s", "http://a.example/", "socks5h s:1080 "},
        {"http_proxy=p:1\nno_proxy=other.example, example.com", "http://a.Example.COM./x", "none"},
        {"http_proxy=p:1\nno_proxy=ample.com", "http://example.com/", " p:1 "},
        {"http_proxy=p:1\nNO_PROXY=*", "http://a.example/", "none"},
        {"http_proxy=p:1\nno_proxy=127.0.0.0/8", "http://127.0.0.1:80/", "none"},
        {"http_proxy=p:1\nno_proxy=10.0.0.0/8,::1", "http://user@127.0.0.1/", " p:1 "},
    };
    for (const auto& c : cases) {
        ProxyFound f;
        const bool read =
            c.url.empty() ? ReadLibproxyAnswer(c.text, f) : ReadProxyEnvironment(c.text, c.url, f);
        EXPECT_EQ(
            read ? f.scheme + " " + f.host + ":" + std::to_string(f.port) + " " + f.credentials : "none",
            c.expected)
            << c.text << " for " << c.url;
    }
}

TEST(RegexMatchIterator, MatchesGroupsAndEmptyMatches) {
    const auto all = [](const std::string& pattern, const std::string& text, int flags = REG_EXTENDED) {
        std::vector<std::vector<std::string>> matches;
        for (RegexMatchIterator it(pattern, text, flags), end; it != end && matches.size() <= 100; ++it)
            matches.push_back(*it);  // the bound catches a walk that does not move on
        return matches;
    };
    using M = std::vector<std::vector<std::string>>;
    EXPECT_EQ(all("([a-z_]+) = ([^\n]*)", " host = p.example\n port = 3128\n"),
              (M{{"host = p.example", "host", "p.example"}, {"port = 3128", "port", "3128"}}));
    EXPECT_EQ(all("b*", "abba"), (M{{""}, {"bb"}, {""}, {""}}));
    EXPECT_EQ(all("^[a-z]+", "one two\nthree", REG_EXTENDED | REG_NEWLINE), (M{{"one"}, {"three"}}));
    EXPECT_EQ(all("(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)", "abcdefghijkl").at(0).size(),
              13u);                              // more groups than first room
    EXPECT_EQ(all("(a)?(b)", "b"), (M{{"b"}}));  // groups stop at the first that took no part
    EXPECT_EQ(all("t", "text", REG_EXTENDED | REG_NOSUB), M{});
    EXPECT_EQ(all("([", "text"), M{});
}
#endif
