#include "editor/linux/helper/page_view.h"

#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <unistd.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include "editor/linux/helper/content_filter.h"
#include "editor/navigation.h"

namespace {

constexpr const char* CHANNELS[] = {"messageHandler", "resize", "host"};
constexpr size_t CHANNEL_COUNT = sizeof CHANNELS / sizeof CHANNELS[0];
// A plug in a window that is not an XEmbed socket does not always take a
// new size at the first request; it is asked again until the view has it.
constexpr int RESIZE_ATTEMPTS = 20;

struct ChannelHook {
    PageView* view;
    const char* name;
};

}  // namespace

struct PageView {
    PageSetup setup;
    PageEvents events;
    GtkWidget* plug = nullptr;
    WebKitWebView* web = nullptr;
    WebKitUserContentManager* content = nullptr;
    WebKitUserContentFilterStore* filter_store = nullptr;
    char* filter_dir = nullptr;
    bool filter_dir_is_temporary = false;
    std::string filter_rules, filter_id;
    GCancellable* setting_up = nullptr;  // the filter's load and save
    ChannelHook hooks[CHANNEL_COUNT];
    int target_width = 0, target_height = 0;
    int resize_attempts_left = 0;
    bool ready = false;
};

namespace {

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* hook = static_cast<ChannelHook*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    char* body = jsc_value_to_string(value);
    hook->view->events.message(hook->view->events.context, hook->name, body);
    g_free(body);
}

void register_channels(PageView* view)
{
    for (size_t i = 0; i < CHANNEL_COUNT; ++i) {
        view->hooks[i] = ChannelHook{view, CHANNELS[i]};
        const std::string signal = std::string("script-message-received::") + CHANNELS[i];
        g_signal_connect(view->content, signal.c_str(), G_CALLBACK(on_script_message),
                         &view->hooks[i]);
        webkit_user_content_manager_register_script_message_handler(view->content, CHANNELS[i]);
    }
}

// Tells whoever listens on the page's "host" channel (the editor ignores
// it; tests and tools wait for it) that the page has drawn its first frame:
// the one after "load" and one more animation frame, so that it has been
// composed.
constexpr char FIRST_FRAME_SCRIPT[] =
    "addEventListener('load', function () {"
    " requestAnimationFrame(function () { requestAnimationFrame(function () {"
    "  window.webkit.messageHandlers.host.postMessage('first-frame');"
    " }); });"
    "});";

void add_script(PageView* view, const char* source)
{
    WebKitUserScript* script = webkit_user_script_new(
        source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(view->content, script);
    webkit_user_script_unref(script);
}

void add_user_scripts(PageView* view)
{
    if (!view->setup.user_script.empty())
        add_script(view, view->setup.user_script.c_str());
    add_script(view, FIRST_FRAME_SCRIPT);
}

// Handed over without a shell; GIO picks the user's default application.
void open_on_desktop(const char* uri)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error))
        g_error_free(error);
}

// Every navigation in every frame, new windows included. Cancelling comes
// first: a main frame allowed to go to mailto: would lose the page.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* view = static_cast<PageView*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const NavigationDecision verdict =
        editor_navigation_decision(view->setup.page_dir.c_str(), uri ? uri : "");
    if (verdict == NavigationDecision::allow) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (verdict == NavigationDecision::cancel_and_open)
        open_on_desktop(uri);
    return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
{
    auto* view = static_cast<PageView*>(data);
    view->events.failed(view->events.context);
}

gboolean refuse_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                             WebKitHitTestResult*, gpointer)
{
    return TRUE;
}

void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    webkit_download_cancel(download);
}

// The size the page wants, for hosts that size their part of the window
// from the child's hints (suil's X11 wrappers read the base and minimum
// size, on start and whenever they lay out again, as after ui:resize). No
// maximum: a wrapper that reads the hints only once (suil's Qt 5 one) would
// keep the view from ever growing.
void hint_size(PageView* view)
{
    GdkGeometry size{};
    size.min_width = size.base_width = view->target_width;
    size.min_height = size.base_height = view->target_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(view->plug), nullptr, &size,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_BASE_SIZE));
}

void apply_size(PageView* view)
{
    hint_size(view);
    gtk_window_set_default_size(GTK_WINDOW(view->plug), view->target_width, view->target_height);
    gtk_window_resize(GTK_WINDOW(view->plug), view->target_width, view->target_height);
    if (GdkWindow* window = gtk_widget_get_window(view->plug))
        gdk_window_resize(window, view->target_width, view->target_height);
}

gboolean apply_size_again(gpointer data)
{
    apply_size(static_cast<PageView*>(data));
    return G_SOURCE_REMOVE;
}

void on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data)
{
    auto* view = static_cast<PageView*>(data);
    if (view->resize_attempts_left <= 0)
        return;
    if (allocation->width == view->target_width && allocation->height == view->target_height) {
        view->resize_attempts_left = 0;
        return;
    }
    --view->resize_attempts_left;
    g_idle_add(apply_size_again, view);
}

// Pages and the page's own downloads stay in memory: nothing is written to
// the user's cache or data directories. Views after the first share the
// first one's web context and web process.
WebKitWebView* make_web_view(PageView* view, PageView* related)
{
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The page is drawn in the web process and copied into our window:
    // with software GL (the usual case without a GPU driver, and over remote
    // desktops) compositing costs more CPU and memory than it saves, and the
    // composited view does not redraw areas that another window uncovers.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitWebView* web;
    if (related) {
        web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->web,
                                           "user-content-manager", view->content,
                                           "settings", settings, nullptr));
    } else {
        WebKitWebContext* context = webkit_web_context_new_ephemeral();
        g_signal_connect(context, "download-started", G_CALLBACK(cancel_download), nullptr);
        web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", view->content,
                                           "settings", settings, nullptr));
        g_object_unref(context);
    }
    g_object_unref(settings);
    if (view->setup.zoom_percent > 0)
        webkit_web_view_set_zoom_level(web, view->setup.zoom_percent / 100.0);
    g_signal_connect(web, "decide-policy", G_CALLBACK(on_decide_policy), view);
    g_signal_connect(web, "web-process-terminated", G_CALLBACK(on_web_process_terminated), view);
    g_signal_connect(web, "context-menu", G_CALLBACK(refuse_context_menu), nullptr);
    g_signal_connect(web, "size-allocate", G_CALLBACK(on_size_allocate), view);
    return web;
}

// The host destroyed its window, and ours with it, before closing the
// editor.
gboolean on_window_destroyed(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* view = static_cast<PageView*>(data);
    view->events.gone(view->events.context);
    return TRUE;
}

// The plug lives in the host's window. When that window is not an XEmbed
// socket (a plain X window, as many hosts give), nobody maps the plug but us.
void show_in_parent(PageView* view)
{
    view->plug = gtk_plug_new(static_cast<Window>(view->setup.parent));
    g_signal_connect(view->plug, "destroy-event", G_CALLBACK(on_window_destroyed), view);
    view->target_width = static_cast<int>(view->setup.width);
    view->target_height = static_cast<int>(view->setup.height);
    hint_size(view);
    gtk_window_set_default_size(GTK_WINDOW(view->plug), view->target_width, view->target_height);
    gtk_container_add(GTK_CONTAINER(view->plug), GTK_WIDGET(view->web));
    gtk_widget_show_all(view->plug);
    if (view->setup.parent)
        gdk_window_show(gtk_widget_get_window(view->plug));
    // The host may read the window's size as soon as it has the id.
    gdk_window_resize(gtk_widget_get_window(view->plug), view->target_width, view->target_height);
    gdk_display_sync(gtk_widget_get_display(view->plug));
}

// A folder made for this view alone goes when the filter is in place.
void remove_temporary_filter_dir(PageView* view)
{
    if (!view->filter_dir_is_temporary || !view->filter_dir)
        return;
    if (GDir* dir = g_dir_open(view->filter_dir, 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) {
            char* path = g_build_filename(view->filter_dir, name, nullptr);
            g_unlink(path);
            g_free(path);
        }
        g_dir_close(dir);
    }
    g_rmdir(view->filter_dir);
    g_free(view->filter_dir);
    view->filter_dir = nullptr;
}

// The filter is in place: only now may the page start loading.
void use_filter(PageView* view, WebKitUserContentFilter* filter)
{
    remove_temporary_filter_dir(view);
    char* page_uri = g_filename_to_uri(view->setup.page_path.c_str(), nullptr, nullptr);
    if (!filter || !page_uri) {
        if (filter)
            webkit_user_content_filter_unref(filter);
        g_free(page_uri);
        view->events.failed(view->events.context);
        return;
    }
    webkit_user_content_manager_add_filter(view->content, filter);
    webkit_user_content_filter_unref(filter);
    webkit_web_view_load_uri(view->web, page_uri);
    g_free(page_uri);
    const Window window = gdk_x11_window_get_xid(gtk_widget_get_window(view->plug));
    view->ready = true;
    view->events.ready(view->events.context, window);
}

// A view closed while its filter was on the way is gone: `data` with it.
bool cancelled(GError* error)
{
    const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    return gone;
}

void on_filter_saved(GObject* store, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    if (!cancelled(error))
        use_filter(static_cast<PageView*>(data), filter);
}

// A filter compiled by an earlier start from the same rules (and the same
// web engine, which checks its own format) is used as it is; otherwise the
// rules are compiled now and kept for the next start.
void on_filter_loaded(GObject* store, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_load_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    if (cancelled(error))
        return;
    auto* view = static_cast<PageView*>(data);
    if (filter) {
        use_filter(view, filter);
        return;
    }
    GBytes* source = g_bytes_new(view->filter_rules.data(), view->filter_rules.size());
    webkit_user_content_filter_store_save(view->filter_store, view->filter_id.c_str(), source,
                                          view->setting_up, on_filter_saved, view);
    g_bytes_unref(source);
}

// Compiled filters live in the user's cache folder, or, where that cannot
// be made, in a temporary folder for this view only.
bool choose_filter_dir(PageView* view)
{
    view->filter_dir = g_build_filename(g_get_user_cache_dir(), "tovik-murmel", "content-filters",
                                        nullptr);
    if (g_mkdir_with_parents(view->filter_dir, 0700) == 0)
        return true;
    g_free(view->filter_dir);
    view->filter_dir = g_dir_make_tmp("tovik-murmel-webview-XXXXXX", nullptr);
    view->filter_dir_is_temporary = true;
    return view->filter_dir != nullptr;
}

bool start_filter(PageView* view)
{
    char* dir_uri = g_filename_to_uri(view->setup.page_dir.c_str(), nullptr, nullptr);
    if (!dir_uri || !choose_filter_dir(view)) {
        g_free(dir_uri);
        return false;
    }
    view->filter_rules = content_filter_json(dir_uri);
    g_free(dir_uri);
    // Named by the rules themselves: a bundle elsewhere has other rules.
    char* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, view->filter_rules.c_str(), -1);
    view->filter_id = std::string("bundle-") + digest;
    g_free(digest);
    view->filter_store = webkit_user_content_filter_store_new(view->filter_dir);
    view->setting_up = g_cancellable_new();
    webkit_user_content_filter_store_load(view->filter_store, view->filter_id.c_str(),
                                          view->setting_up, on_filter_loaded, view);
    return true;
}

// Paths as the web view writes them in URLs: no "//", "." or "..".
std::string canonical_path(const std::string& path)
{
    char* canonical = g_canonicalize_filename(path.c_str(), "/");
    std::string result = canonical;
    g_free(canonical);
    return result;
}

}  // namespace

PageView* page_view_open(const PageSetup& setup, const PageEvents& events, PageView* related)
{
    auto* view = new PageView{};
    view->setup = setup;
    view->events = events;
    view->setup.page_dir = canonical_path(setup.page_dir);
    view->setup.page_path = canonical_path(setup.page_path);
    view->content = webkit_user_content_manager_new();
    register_channels(view);
    add_user_scripts(view);
    view->web = make_web_view(view, related);
    show_in_parent(view);
    if (!start_filter(view)) {
        page_view_close(view);
        return nullptr;
    }
    return view;
}

bool page_view_ready(const PageView* view) { return view->ready; }

void page_view_evaluate(PageView* view, const std::string& script)
{
    webkit_web_view_evaluate_javascript(view->web, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void page_view_resize(PageView* view, uint32_t width, uint32_t height)
{
    view->target_width = static_cast<int>(width);
    view->target_height = static_cast<int>(height);
    view->resize_attempts_left = RESIZE_ATTEMPTS;
    apply_size(view);
}

void page_view_geometry(PageView* view, int32_t* x, int32_t* y, uint32_t* width, uint32_t* height)
{
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view->plug));
    int pointer_x = 0, pointer_y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &pointer_x, &pointer_y);
    *x = pointer_x;
    *y = pointer_y;
    *width = static_cast<uint32_t>(gtk_widget_get_allocated_width(GTK_WIDGET(view->web)));
    *height = static_cast<uint32_t>(gtk_widget_get_allocated_height(GTK_WIDGET(view->web)));
}

void page_view_close(PageView* view)
{
    for (const char* channel : CHANNELS)
        webkit_user_content_manager_unregister_script_message_handler(view->content, channel);
    if (view->plug)
        gtk_widget_destroy(view->plug);
    g_clear_object(&view->filter_store);
    g_clear_object(&view->content);
    if (view->setting_up) {
        g_cancellable_cancel(view->setting_up);
        g_object_unref(view->setting_up);
    }
    remove_temporary_filter_dir(view);
    g_free(view->filter_dir);
    delete view;
}
