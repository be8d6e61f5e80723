// The one navigation policy of the editor's web view, which every platform
// port applies to every navigation in any frame. Pure; any thread.
#pragma once

enum class NavigationDecision {
    allow,            // a file: URL under the bundle directory
    cancel,           // anything else that is not handed over
    cancel_and_open,  // an http, https or mailto URL: cancel, then hand it to the desktop
};

// `page_dir` is the bundle directory as given to web_view_open.
NavigationDecision editor_navigation_decision(const char* page_dir, const char* url);
