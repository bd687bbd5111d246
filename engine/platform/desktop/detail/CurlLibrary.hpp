#pragma once
// libcurl as the desktop's HTTP client and address helpers reach it (defined with the client, in
// DesktopHttp.cpp). The library and the two dozen it pulls in (TLS, HTTP/2, IDN, SSH, Kerberos, LDAP,
// ...) are not linked into the program, where the loader would map and bind them all before
// main() runs; they are loaded on a thread of their own while the app sets itself up, and the
// first use waits for it.
#include <curl/curl.h>

namespace eng::curl {

struct Api {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_escape) easy_escape;
  decltype(&::curl_free) free;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
};

// Starts loading libcurl and running its global set-up on a thread; later calls do nothing.
void Preload();

// libcurl's functions, once it is loaded and set up (waiting for that if it is still under way,
// starting it here if nobody did); null when it could not be, with the reason in Failure().
const Api* Get();
const char* Failure();

// Waits for a load that was started. A process must not end while one runs: the exit handlers of
// the libraries it pulled in (OpenSSL's) would tear down what the loading thread still uses.
void WaitForLoad();

}  // namespace eng::curl
