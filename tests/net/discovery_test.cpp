// Proxy discovery over a private HOME with real settings files. Built twice:
// GNOME's own rows (gsettings, the desktop's proxy library) need its packages.

#include <gtest/gtest.h>

#include <array>

#include <tuple>

#include "NetTestSupport.h"
#include "ProxySettings.h"
#include "ProxySettingsReaders.h"

using testsupport::ProxyHome;

namespace {

// A file under HOME by its path (a program in bin/, the only folder on PATH);
// "$NAME" a variable ("@" stands for HOME); "gsettings" the host of GNOME's
// manual proxy.
using Setup = std::vector<std::pair<std::string, std::string>>;

struct Row {
    std::string name;
    Setup setup;
    std::string found;  // how the log line starts; empty: none found
    std::string credentials = "";
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string F(const std::string& name) { return ProxyHome::Fixture(name); }
std::string Pref(const std::string& key, const std::string& value) {
    return "user_pref(\"network.proxy." + key + "\", " + value + ");\n";
}
std::string Manual(const std::string& host) { return Pref("type", "1") + Pref("http", "\"" + host + "\""); }

const char kKde[] = ".kde/share/config/kioslaverc", kGconf[] = ".gconf/system/http_proxy/%gconf.xml",
           kNetscape[] = ".netscape/preferences.js", kFirefox[] = ".mozilla/firefox/q.default/prefs.js";

std::vector<Row> Rows(bool desktop) {
    if (desktop)  // the browser only points at the system settings in the second; HTTP_PROXY is a CGI's
        return {
            {"GnomeManual", {{"gsettings", "127.0.0.1"}}, "127.0.0.1:3128 (desktop proxy settings)"},
            {"FirefoxType4", {{kFirefox, Pref("type", "4")}, {"gsettings", "127.0.0.1"}}, "127.0.0.1:3128 ("},
            {"HttpProxyIgnored",
             {{"$DESKTOP_SESSION", "xfce"}, {"$HTTP_PROXY", "http://cgi.example:1"}},
             ""}};
    const std::string kde3 = F("kde-kioslaverc/jigdo-kde3-type1-colon.kioslaverc");
    const auto gconftool = [](const std::string& host) {
        std::string output = F("gnome-gconf/jingfenghanmax-blog-gconftool-R-output.txt");
        output.replace(output.find("${PROXYSERVER}"), 14, host);
        return "#!/bin/sh\n/bin/cat <<'EOF'\n" + output + "EOF\n";
    };
    const std::string kdeVariable = F("kde-kioslaverc/chromium-kde-type4-http_proxy.kioslaverc");
    std::vector<Row> rows = {
        {"Nothing", {}, ""},
        {"KdeVariable",
         {{kKde, kdeVariable}, {"$http_proxy", "http://p.example:3128"}},
         "p.example:3128 (KDE"},
        {"GnomeCommand",
         {{"bin/gconftool-2", gconftool("proxy.example")}},
         "proxy.example:81 (GNOME settings)"},
        // The fixture's placeholder is no host: the search goes on to the variables.
        {"GnomePlaceholder",
         {{"bin/gconftool-2", gconftool("${PROXYSERVER}")}, {"$http_proxy", "http://env.example:3130"}},
         "env.example:3130 ("},
        {"GnomeToolNotExecutable",
         {{kGconf, F("gnome-gconf/chisimba-old-spaces-hostname.gconf.xml")},
          {"bin/gconftool-2", "#!/bin/sh\nexec /nonexistent/gconftool-2\n"}},
         "cache.uwc.ac.za:8080 (GNOME"},
        {"ProfilePortWins", {{kNetscape, Manual("http://p:3131/x") + Pref("http_port", "3128")}}, "p:3128 ("},
        {"Credentials",
         {{"$http_proxy", "http://alice:s3cret@127.0.0.1:3130"}},
         "127.0.0.1:3130 (",
         "alice:s3cret"},
    };
    // Browser profiles that point elsewhere, and one without a host, leave
    // the search to KDE Plasma (KDE 3's type 4 has no variable set).
    const std::string stale = Pref("http", "\"stale.example\"") + Pref("http_port", "3128");
    for (const std::string& prefs : {F("mozilla-prefs/webrtc-proxydetect-type2-pac.prefs.js"),
                                     F("mozilla-prefs/igloo-type5-system.user.js"), stale + Pref("type", "4"),
                                     stale + Pref("type", "0"), Pref("type", "1")})
        rows.push_back({"Elsewhere" + std::to_string(rows.size()),
                        {{kFirefox, prefs}, {kKde, kdeVariable}, {".config/kioslaverc", kde3}},
                        "localhost2:5865 (KDE settings)"});
    // Each source wins over every later one; the variables come last.
    const std::vector<std::array<std::string, 3>> order = {
        {kGconf, F("gnome-gconf/gourav91-tabs-port80-enabled.gconf.xml"),
         "www-proxy.us.oracle.com:80 (GNOME"},
        {".mozilla/default/m.slt/prefs.js", F("mozilla-prefs/richlamdev-kali.prefs.js"),
         "127.0.0.1:8080 (Mozilla"},
        {kNetscape, F("netscape-prefs/jigdo-netscape4.preferences.js"), "localhost:5865 (Netscape"},
        {kFirefox, Manual("firefox.example"), "firefox.example:8080 (Firefox"},
        {".opera/opera6.ini", F("opera-ini/selenium-opera6-proxy.ini"), "localhost:4444 (Opera"},
        {kKde, kde3, "localhost2:5865 (KDE"},
        {"xdg/kioslaverc", F("kde-kioslaverc/jinxinkingG-kde5-type1-space.kioslaverc"),
         "127.0.0.1:7890 (KDE"},
        {"$http_proxy", "http://env.example:3130", "env.example:3130 ("},
    };
    for (size_t i = 0; i < order.size(); ++i) {
        rows.push_back(
            {"Order" + std::to_string(i), {{"$XDG_CONFIG_HOME", "@/xdg"}, {"$PATH", "@/none"}}, order[i][2]});
        for (size_t k = i; k < order.size(); ++k) rows.back().setup.push_back({order[k][0], order[k][1]});
    }
    return rows;
}

// GNOME's manual proxy as a GNOME session has it, for gsettings and for discovery alike.
void Gnome(const std::string& host) {
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    for (const auto& [schema, key, value] : {std::tuple{"", "ignore-hosts", "[]"},
                                             {".http", "host", host.c_str()},
                                             {".http", "port", "3128"},
                                             {"", "mode", "manual"}}) {
        const auto r = testsupport::Run(
            {"/usr/bin/gsettings", "set", std::string("org.gnome.system.proxy") + schema, key, value}, 20000);
        ASSERT_EQ(0, r.exitCode) << r.output;
    }
}

class Discovery : public ::testing::TestWithParam<Row> {};

}  // namespace

TEST_P(Discovery, FirstUsableSourceWins) {
    const Row& row = GetParam();
    ProxyHome home;
    home.Put("bin/gconftool-2", "#!/bin/sh\n", 0755);  // says nothing unless a row has it say more
    setenv("PATH", (home.path() + "/bin").c_str(), 1);
    for (const auto& [key, value] : row.setup) {
        if (key[0] == '$')
            setenv(key.c_str() + 1, (value[0] == '@' ? home.path() + value.substr(1) : value).c_str(), 1);
        else if (key == "gsettings")
            Gnome(value);
        else
            home.Put(key, value, key.rfind("bin/", 0) ? 0644 : 0755);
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

// The readers of the two URL sources, where discovery's log line shows too little.
TEST(ProxyUrlReaders, LibproxyAndVariables) {
    const struct {
        std::string text, url, expected;  // url empty: a libproxy answer
    } cases[] = {
        {"direct://\nhttp://127.0.0.1:3128\n", "", " :0 "},  // the first usable answer counts
        {"HTTPS_PROXY=h:1\nall_proxy=g:2", "HTTPS://a.example/", " h:1 "},
        {"http_proxy=p:1\nno_proxy=other.example, example.com", "http://a.Example.COM./x", "none"},
        {"http_proxy=p:1\nno_proxy=127.0.0.0/8", "http://127.0.0.1:80/", "none"},
        {"http_proxy=p:1\nno_proxy=10.0.0.0/8,::1", "http://user@127.0.0.1/", " p:1 "},
    };
    // What stands behind a NUL is not part of the host; a name, an address or nothing.
    for (const std::string& host :
         {std::string("\0proxy.example", 14), std::string("=iso-8859-\x03"), std::string("p\x01x.example")}) {
        ProxyFound bad;
        bad.host = host;
        ProxySettings settings;
        EXPECT_FALSE(ApplyProxyFound(settings, bad)) << host;
    }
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

#endif
