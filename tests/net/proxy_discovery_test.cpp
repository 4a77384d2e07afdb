#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ProxySettings.h"
#include "ProxySettingsReaders.h"
#include "proxy_test_home.h"

namespace {

const char kNetscape[] = "netscape-prefs/jigdo-netscape4.preferences.js";
const char kOpera[] = "opera-ini/selenium-opera6-proxy.ini";
const char kKde3[] = "kde-kioslaverc/jigdo-kde3-type1-colon.kioslaverc";
const char kKioslaverc[] = ".kde/share/config/kioslaverc";
const char kGconfXml[] = ".gconf/system/http_proxy/%gconf.xml";

std::string Pref(const std::string& key, const std::string& value) {
    return "user_pref(\"" + key + "\", " + value + ");\n";
}

std::string Manual(const std::string& host) {
    return Pref("network.proxy.type", "1") + Pref("network.proxy.http", "\"" + host + "\"");
}

// One settings file and what discovery should find with it; host null: nothing.
struct Case {
    const char* file;
    std::string content;
    const char* host;
    uint32_t port;
};

const char kUrl[] = "http://support.example/velmoran/interfaces/web/isd/session.asp";

// Discovery with the GNOME command answering nothing, unless a test says otherwise.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override { home.GnomeTool(""); }

    bool Load() { return settings.LoadProxySettings(kUrl); }
    std::string Found() const { return home.Found(); }
    bool Logged() const { return home.Log().find(kPortDefaultLine) != std::string::npos; }

    void Expect(const char* host, uint32_t port) {
        EXPECT_EQ(host != nullptr, Load());
        EXPECT_EQ(host ? host : "(null)", std::string(settings.host ? settings.host : "(null)"));
        if (host) {
            EXPECT_EQ(port, settings.port);
        }
    }
    void Run(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) + ": " + c.content.substr(0, 120));
            home.Put(c.file, c.content);
            Expect(c.host, c.port);
        }
    }

    ProxyHome home;
    ProxySettings settings;
};

}  // namespace

TEST_F(Discovery, NothingConfiguredFindsNothing) {
    home.MakeFolder(".mozilla/default/empty");
    home.MakeFolder(".opera");
    EXPECT_FALSE(Load());
    EXPECT_EQ(PROXY_NONE, settings.type);
    EXPECT_EQ(nullptr, settings.host);
    EXPECT_EQ(0u, settings.port);
    EXPECT_EQ("none found, direct connection", Found());
    EXPECT_EQ(std::string::npos, home.Log().find("8080"));
}

TEST_F(Discovery, UnsetOrEmptyHomeCountsAsNotFound) {
    // A settings tree in the working folder must not be taken for one under HOME.
    home.Put(kKioslaverc, ProxyHome::Fixture(kKde3));
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(home.path().c_str()));
    for (bool unset : {true, false}) {
        unset ? unsetenv("HOME") : setenv("HOME", "", 1);
        EXPECT_FALSE(Load()) << unset;
    }
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(nullptr, settings.host);
}

TEST_F(Discovery, MozillaNetscapeAndFirefoxProfiles) {
    home.Put(".mozilla/default/abcd.slt/prefs.js",
             ProxyHome::Fixture("mozilla-prefs/richlamdev-kali.prefs.js"));
    Expect("127.0.0.1", 8080);
    EXPECT_EQ(PROXY_HTTP, settings.type);
    EXPECT_FALSE(Logged());  // the profile names port 8080 itself

    ProxyHome netscapeHome;
    netscapeHome.Put(".netscape/preferences.js", ProxyHome::Fixture(kNetscape));
    Expect("localhost", 5865);

    // A Firefox folder lists more than profiles; the profile with prefs.js counts.
    ProxyHome firefoxHome;
    firefoxHome.MakeFolder(".mozilla/firefox/Crash Reports");
    firefoxHome.Put(".mozilla/firefox/profiles.ini", "[Profile0]\nPath=x1y2.default\n");
    firefoxHome.Put(".mozilla/firefox/x1y2.default/prefs.js", Manual("http://proxy.example"));
    Expect("proxy.example", 8080);
    EXPECT_NE(std::string::npos, firefoxHome.Log().find(kPortDefaultLine));

    // Phoenix comes before Firefox; SOCKS version 4 makes it a SOCKS proxy.
    firefoxHome.Put(".phoenix/default/p.slt/prefs.js", Manual("phoenix.example") +
                                                           Pref("network.proxy.http_port", "3128") +
                                                           Pref("network.proxy.socks_version", "4"));
    Expect("phoenix.example", 3128);
    EXPECT_EQ(PROXY_SOCKS, settings.type);
}

// Only a usable host ends the search: browser profiles that point elsewhere,
// a KDE type 4 whose variable is unset and a manual profile without a host
// all leave it to KDE Plasma's settings in ~/.config.
TEST_F(Discovery, ProfilesThatPointElsewherePassOnToTheNextSource) {
    home.Put(kKioslaverc, ProxyHome::Fixture("kde-kioslaverc/chromium-kde-type4-http_proxy.kioslaverc"));
    home.Put(".config/kioslaverc", ProxyHome::Fixture(kKde3));
    const std::string stale =
        Pref("network.proxy.http", "\"stale.example\"") + Pref("network.proxy.http_port", "3128");
    const std::string pac = ProxyHome::Fixture("mozilla-prefs/webrtc-proxydetect-type2-pac.prefs.js");
    const char* profile = ".mozilla/firefox/q.default/prefs.js";
    for (const std::string& prefs :
         {pac, ProxyHome::Fixture("mozilla-prefs/igloo-type5-system.user.js"), stale + pac,
          stale + Pref("network.proxy.type", "4"), stale + Pref("network.proxy.type", "5"),
          stale + Pref("network.proxy.type", "0"), Pref("network.proxy.type", "1") /* manual, no host */}) {
        SCOPED_TRACE(prefs);
        home.Put(profile, prefs);
        Expect("localhost2", 5865);
        EXPECT_EQ("localhost2:5865 (KDE settings)", Found());
    }
    EXPECT_FALSE(Logged());
}

TEST_F(Discovery, OperaIni) {
    home.Put(".opera/operaprefs.ini", "[Proxy]\nHTTP server=wrong.example:1\nUse HTTP=1\n");
    const std::string server = "[Proxy]\nHTTP Server=opera.example:8888\n";
    const std::string longHost(5000, 'h');
    Run({
        {".opera/opera6.ini", ProxyHome::Fixture(kOpera), "localhost", 4444},
        {".opera/opera6.ini", server + "Use HTTP=1\nUse Automatic Proxy Configuration=1\n", nullptr, 0},
        {".opera/opera6.ini", server + "Use HTTP=1\nUse Automatic Proxy Configuration=0\n", "opera.example",
         8888},
        {".opera/opera6.ini", server + "Use HTTP=0\n", nullptr, 0},
        {".opera/opera6.ini", std::string("HTTP server=\0\nUse HTTP=1", 24), nullptr,
         0},  // a NUL ends the host
        // No colon: no port read from whatever follows the host.
        {".opera/opera6.ini", "[Proxy]\nHTTP server=" + longHost + "\nUse HTTP=1\n", longHost.c_str(), 8080},
    });
    EXPECT_TRUE(Logged());
}

TEST_F(Discovery, KdeManualAndEnvironmentForms) {
    const std::string longHost(20000, 'k');
    const std::string manual = "[Proxy Settings]\nProxyType=1\nhttpProxy=http://";
    const std::string env = ProxyHome::Fixture("kde-kioslaverc/chromium-kde-type4-http_proxy.kioslaverc");
    Run({
        {kKioslaverc, ProxyHome::Fixture(kKde3), "localhost2", 5865},
        // KDE 4 and later: a blank before the port.
        {kKioslaverc, ProxyHome::Fixture("kde-kioslaverc/jinxinkingG-kde5-type1-space.kioslaverc"),
         "127.0.0.1", 7890},
        {kKioslaverc, manual + "10.0.0.1:3128\n", "10.0.0.1", 3128},
        {kKioslaverc, manual + longHost + ":81\n", longHost.c_str(), 81},
        {kKioslaverc, env, nullptr, 0},  // type 4 with the variable unset
        {kKioslaverc, manual + std::string(1, '\0'), nullptr, 0},
        {kKioslaverc, std::string("ProxyType=1\nhttpProxy=http://\0", 31), nullptr, 0},
    });
    EXPECT_FALSE(Logged());
    Run({{kKioslaverc, manual + "proxy/\n", "proxy", 8080}});
    EXPECT_TRUE(Logged());

    home.Put(kKioslaverc, env);
    for (const auto& [value, host, port] : std::vector<std::tuple<const char*, const char*, uint32_t>>{
             {"10.1.2.3:3128", "10.1.2.3", 3128},
             {"http://proxy.example:3128", "proxy.example", 3128},
             {"www.normal.com", "www.normal.com", 8080}}) {
        SCOPED_TRACE(value);
        home.Set("http_proxy", value);
        Expect(host, port);
    }
    unsetenv("http_proxy");  // else the last source would find it

    for (const char* type : {"0", "2", "3", "7"}) {
        SCOPED_TRACE(type);
        home.Put(kKioslaverc, std::string("ProxyType=") + type +
                                  "\nhttpProxy=http://10.0.0.1:3128\nProxy Config Script=http://a/b.pac\n");
        Expect(nullptr, 0);
        EXPECT_EQ(PROXY_NONE, settings.type);
    }
}

TEST_F(Discovery, GnomeSettingsFile) {
    home.GnomeTool(nullptr);  // no gconftool-2 to start: read its file
    home.Put(".netscape/preferences.js", ProxyHome::Fixture(kNetscape));
    // A bypass list after the host entry leaves the host alone; not enabled: on to Netscape.
    const std::string chisimba = ProxyHome::Fixture("gnome-gconf/chisimba-old-spaces-hostname.gconf.xml");
    std::string dotted = chisimba;
    dotted.replace(dotted.find("cache.uwc.ac.za"), 15, "192.168.1.10");
    dotted.insert(dotted.find("</gconf>"),
                  "<entry name=\"port\" mtime=\"1\" type=\"int\" value=\"3128\"/>\n"
                  "<entry name=\"ignore_hosts\" mtime=\"1\" type=\"list\" ltype=\"string\">\n"
                  "<li type=\"string\"><stringvalue>localhost</stringvalue></li></entry>\n");
    std::string disabled = dotted;
    disabled.replace(disabled.find("true", disabled.find("use_http_proxy")), 4, "false");
    Run({
        {kGconfXml, ProxyHome::Fixture("gnome-gconf/gourav91-tabs-port80-enabled.gconf.xml"),
         "www-proxy.us.oracle.com", 80},
        {kGconfXml, chisimba, "cache.uwc.ac.za", 8080},
        {kGconfXml, dotted, "192.168.1.10", 3128},
        {kGconfXml, disabled, "localhost", 5865},
    });
    EXPECT_TRUE(Logged());
}

TEST_F(Discovery, GnomeCommandOutput) {
    home.Put(".netscape/preferences.js", ProxyHome::Fixture(kNetscape));
    home.GnomeTool(ProxyHome::Fixture("gnome-gconf/jingfenghanmax-blog-gconftool-R-output.txt").c_str());
    Expect("${PROXYSERVER}", 81);
    EXPECT_EQ(PROXY_HTTP, settings.type);

    // Output larger than one read piece, keys in any case; the value "true" is exact.
    Run({
        {"gconftool.out",
         std::string(3000, '#') + "\n HOST = gnome.example\n Port = 3129\n use_http_proxy = true\n",
         "gnome.example", 3129},
        {"gconftool.out", " host = gnome.example\n port = 3129\n use_http_proxy = True\n", "localhost", 5865},
    });
}

// Each source is found while it and every later one are there, then removed.
TEST_F(Discovery, SourceOrder) {
    home.GnomeTool(nullptr);
    home.Set("XDG_CONFIG_HOME", home.path() + "/xdg");
    const struct {
        const char* file;
        std::string content;
        const char* found;
    } order[] = {
        {kGconfXml, ProxyHome::Fixture("gnome-gconf/gourav91-tabs-port80-enabled.gconf.xml"),
         "www-proxy.us.oracle.com:80 (GNOME settings)"},
        {".mozilla/default/m.slt/prefs.js", Manual("mozilla.example"),
         "mozilla.example:8080 (Mozilla profile)"},
        {".netscape/preferences.js", ProxyHome::Fixture(kNetscape), "localhost:5865 (Netscape profile)"},
        {".mozilla/firefox/f.default/prefs.js", Manual("firefox.example"),
         "firefox.example:8080 (Firefox profile)"},
        {".opera/opera6.ini", ProxyHome::Fixture(kOpera), "localhost:4444 (Opera settings)"},
        {kKioslaverc, ProxyHome::Fixture(kKde3), "localhost2:5865 (KDE settings)"},
        {"xdg/kioslaverc", ProxyHome::Fixture("kde-kioslaverc/jinxinkingG-kde5-type1-space.kioslaverc"),
         "127.0.0.1:7890 (KDE settings)"},
    };
    for (const auto& c : order) home.Put(c.file, c.content);
    home.Set("http_proxy", "http://env.example:3130");
    for (const auto& c : order) {
        SCOPED_TRACE(c.file);
        EXPECT_TRUE(Load());
        EXPECT_EQ(c.found, Found());
        ASSERT_EQ(0, unlink((home.path() + "/" + c.file).c_str()));
    }
    // Last, the environment: through libproxy where it is installed.
    Expect("env.example", 3130);
    EXPECT_NE(std::string::npos, Found().find("env.example:3130 ("));
}

// A copy without its code starts discovery, then waits for the user to type
// it: what the slow sources answered meanwhile is still taken.
TEST_F(Discovery, AnswersThatCameBeforeALateFinishCount) {
    home.Set("http_proxy", "http://env.example:3130");
    ProxyDiscovery discovery;
    discovery.Start(kUrl);
    std::this_thread::sleep_for(std::chrono::milliseconds(DesktopProxyQuery::kLimitMs + 500));
    EXPECT_TRUE(discovery.Finish(kUrl, settings));
    EXPECT_NE(std::string::npos, Found().find("env.example:3130 (")) << home.Log();
}

TEST_F(Discovery, LongLinesAndHostCleanUp) {
    const std::string longComment = "// " + std::string(100000, 'c') + "\n";
    const char* prefs = ".netscape/preferences.js";
    Run({
        {prefs, longComment + Manual("proxy.example") + longComment, "proxy.example", 8080},
        {prefs, longComment + Manual("http://proxy.example/") + longComment, "proxy.example", 8080},
        {prefs, Manual("http://proxy.example"), "proxy.example", 8080},
        {prefs, Manual("http://proxy.example:3130/path"), "proxy.example", 3130},
        {prefs, Manual("proxy.example:3131"), "proxy.example", 3131},
        // A port from the profile wins over one inside the host text.
        {prefs, Manual("proxy.example:3131") + Pref("network.proxy.http_port", "3128"), "proxy.example",
         3128},
        // Nothing left of the host: no proxy, and no empty host either.
        {prefs, Manual("http:///"), nullptr, 0},
    });
}

// Copies own their host; discovery keeps the credentials the user typed.
TEST(ProxySettingsRecord, CopiesAndCredentials) {
    ProxyHome home;
    home.GnomeTool("");
    ProxySettings a;
    a.SetHost("proxy.example");
    a.SetCredentials("user:pa:ss");
    ProxySettings b(a);
    a.SetHost("other.example");
    EXPECT_STREQ("proxy.example", b.host);
    b = a;
    b = b;
    EXPECT_STREQ("other.example", b.host);
    b.LoadProxySettings(kUrl);
    EXPECT_EQ(nullptr, b.host);
    EXPECT_EQ("user:pa:ss", b.GetCredentials());
    a.Reset();
    EXPECT_EQ("", a.GetCredentials());
}

namespace {

// "scheme host:port credentials" of what a reader found, or "none".
template <typename Read>
std::string Reading(Read read) {
    ProxyFound found;
    if (!read(found)) return "none";
    return found.scheme + " " + found.host + ":" + std::to_string(found.port) + " " + found.credentials;
}

}  // namespace

TEST(ProxyUrlReaders, LibproxyAnswers) {
    const std::pair<std::string, std::string> cases[] = {
        {"direct://\nhttp://127.0.0.1:3128\n", " :0 "},  // the first usable answer counts
        {"http://127.0.0.1:3128\n", " 127.0.0.1:3128 "},
        {"https://secure.example:443\nftp://f:21\nsocks5://127.0.0.1:1080\n", "socks5 127.0.0.1:1080 "},
        {"SOCKS4A://s\n", "socks4a s:1080 "},
        {"socks5h://s:9\nsocks4://t:9\n", "socks5h s:9 "},
        {"http://us%40er:p%3Ass@proxy.example:8080/\n", " proxy.example:8080 us@er:p:ss"},
        {"http://[::1]:3128\n", " [::1]:3128 "},
        {"garbage\nhttp://\nhttp://h:99999\nhttp://h:12x\nhttp://a b:1\n", "none"},
        {"", "none"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(expected, Reading([&](ProxyFound& f) { return ReadLibproxyAnswer(text, f); })) << text;
    }
}

TEST(ProxyUrlReaders, EnvironmentAsLibcurlReadsIt) {
    const struct {
        std::string text, url, expected;
    } cases[] = {
        {"http_proxy=127.0.0.1:3128", "http://a.example/", " 127.0.0.1:3128 "},
        {"HTTP_PROXY=127.0.0.1:3128", "http://a.example/", "none"},
        {"http_proxy=g:2\nhttps_proxy=h:1", "https://a.example/", " h:1 "},
        {"HTTPS_PROXY=h:1\nall_proxy=g:2", "HTTPS://a.example/", " h:1 "},
        {"http_proxy=\nALL_PROXY=socks5h://s", "http://a.example/", "socks5h s:1080 "},
        {"http_proxy=http://u:pw@p:1/", "http://a.example/", " p:1 u:pw"},
        {"http_proxy=ftp://p:1", "http://a.example/", "none"},
        {"http_proxy=p:1\nno_proxy=other.example, example.com", "http://a.Example.COM./x", "none"},
        {"http_proxy=p:1\nno_proxy=.example.com", "http://example.com:81/", "none"},
        {"http_proxy=p:1\nno_proxy=ample.com", "http://example.com/", " p:1 "},
        {"http_proxy=p:1\nNO_PROXY=*", "http://a.example/", "none"},
        {"http_proxy=p:1\nno_proxy=127.0.0.0/8", "http://127.0.0.1:80/", "none"},
        {"http_proxy=p:1\nno_proxy=10.0.0.0/8,::1", "http://user@127.0.0.1/", " p:1 "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, Reading([&](ProxyFound& f) { return ReadProxyEnvironment(c.text, c.url, f); }))
            << c.text << " for " << c.url;
    }
}
