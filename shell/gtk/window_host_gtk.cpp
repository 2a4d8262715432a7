// The desktop window on Linux: a GtkWindow holding a WebKitWebView, built
// as the window plug-in (see shell/window_host.h).
//
// The page comes from the compiled-in UI through the custom scheme
// tidemarsh://app/; it reaches the API on the loopback address through the
// base URL that the bridge gives. See docs/window-host.md.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/app_origin.h"
#include "internal/webui/assets.h"
#include "shell/app.h"
#include "shell/gtk/bridge_script.h"
#include "shell/window_host.h"

namespace tidemarsh::shell {

namespace {

constexpr char kBridgeName[] = "tidemarsh";

// Shown when the program was built without the UI files.
constexpr std::string_view kNoUiPage =
    "<!doctype html><html lang=\"zh-CN\"><meta charset=\"utf-8\"><title>Tidemarsh</title>"
    "<body style=\"font-family:sans-serif;background:#f3f6fb;color:#1f2d3d;padding:48px\">"
    "<h2>界面文件未编入本程序</h2><p>请使用包含界面的版本重新构建。</p></body></html>";

std::string AppPrefix() { return std::string(kWindowOrigin) + "/"; }

bool IsAppUri(std::string_view uri) { return uri == kWindowOrigin || uri.starts_with(AppPrefix()); }

struct Host {
  App* app = nullptr;
  AssetLookup find_asset = nullptr;
  const std::function<void()>* on_close = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool closed = false;
  guint stop_source = 0;     // the pending CloseWhenUnwound, see OnStopSignal
  std::string probe_script;  // test hook, see RunProbe
  bool probe_started = false;
};

// --- The save dialog -------------------------------------------------------

class GtkSaveDialog : public SaveDialog {
 public:
  Result<std::string> ChoosePath(void* ctx, const SaveDialogOptions& options) override {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title.c_str(), GTK_WINDOW(ctx), GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_show_hidden(chooser, options.show_hidden);
    gtk_file_chooser_set_create_folders(chooser, options.create_folders);
    if (!options.suggested_name.empty()) {
      gtk_file_chooser_set_current_name(chooser, options.suggested_name.c_str());
    }
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, options.filter_name.c_str());
    gtk_file_filter_add_pattern(filter, options.filter_pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);

    gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
    Result<std::string> result = std::string();
    if (response == GTK_RESPONSE_ACCEPT) {
      char* file = gtk_file_chooser_get_filename(chooser);
      if (file == nullptr) {
        result = Status::Error("只能保存到本机的文件夹");
      } else {
        result = std::string(file);
        g_free(file);
      }
    }
    g_object_unref(dialog);
    return result;
  }

  bool ConfirmReplace(void* ctx, const std::string& path) override {
    gchar* name = g_path_get_basename(path.c_str());
    GtkWidget* ask = gtk_message_dialog_new(GTK_WINDOW(ctx), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                            GTK_BUTTONS_NONE, "文件“%s”已存在，要替换它吗？", name);
    g_free(name);
    gtk_window_set_title(GTK_WINDOW(ask), "导出 Excel");
    gtk_dialog_add_buttons(GTK_DIALOG(ask), "取消", GTK_RESPONSE_CANCEL, "替换",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_CANCEL);
    gint response = gtk_dialog_run(GTK_DIALOG(ask));
    gtk_widget_destroy(ask);
    return response == GTK_RESPONSE_ACCEPT;
  }
};

// --- Serving the compiled-in UI ---------------------------------------------

void Respond(WebKitURISchemeRequest* request, int status, std::string_view body, const char* mime) {
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), body.size(), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime);
  // Headers set here are what the page's fetch() sees; the content type above
  // only steers the loader.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime);
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Answers tidemarsh://app/<path> from the compiled-in files; "/" is
// index.html. The data is static, so the streams borrow it.
void ServeAppScheme(WebKitURISchemeRequest* request, gpointer data) {
  AssetLookup find_asset = static_cast<Host*>(data)->find_asset;
  constexpr char kTextPlain[] = "text/plain; charset=utf-8";
  GError* error = nullptr;
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    g_error_free(error);
    Respond(request, 400, "bad address", kTextPlain);
    return;
  }
  const char* host_part = g_uri_get_host(uri);
  std::string host = host_part ? host_part : "";
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  if (host != kWindowHost) {
    Respond(request, 404, "not found", kTextPlain);
    return;
  }
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  if (const webui::Asset* asset = find_asset(path)) {
    std::string mime(asset->mime);
    Respond(request, 200, asset->data, mime.c_str());
  } else if (path == "index.html") {
    Respond(request, 200, kNoUiPage, "text/html; charset=utf-8");
  } else {
    Respond(request, 404, "not found", kTextPlain);
  }
}

// --- The bridge ------------------------------------------------------------

std::string JsString(JSCValue* value) {
  char* text = jsc_value_to_string(value);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Reads {method: string, args: string[]}; false when the message has
// another shape.
bool ReadCall(JSCValue* message, std::string* method, std::vector<std::string>* args) {
  if (!jsc_value_is_object(message)) return false;
  JSCValue* m = jsc_value_object_get_property(message, "method");
  JSCValue* a = jsc_value_object_get_property(message, "args");
  bool ok = jsc_value_is_string(m) && jsc_value_is_array(a);
  if (ok) {
    *method = JsString(m);
    JSCValue* length = jsc_value_object_get_property(a, "length");
    int32_t n = jsc_value_to_int32(length);
    g_object_unref(length);
    for (int32_t i = 0; ok && i < n; ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(a, static_cast<guint>(i));
      ok = jsc_value_is_string(item);
      if (ok) args->push_back(JsString(item));
      g_object_unref(item);
    }
  }
  g_object_unref(m);
  g_object_unref(a);
  return ok;
}

Result<std::string> Dispatch(App& app, const std::string& method,
                             const std::vector<std::string>& args) {
  auto arity = [&](size_t n) { return args.size() == n; };
  if (method == "GetAPIBase" && arity(0)) return app.GetAPIBase();
  if (method == "GetVersion" && arity(0)) return app.GetVersion();
  if (method == "SaveFile" && arity(2)) return app.SaveFile(args[0], args[1]);
  return Status::Error("未知的本地调用: " + method);
}

gboolean OnBridgeMessage(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  Host* host = static_cast<Host*>(data);
  std::string method;
  std::vector<std::string> args;
  if (!ReadCall(message, &method, &args)) {
    webkit_script_message_reply_return_error_message(reply, "本地调用的格式不正确");
    return TRUE;
  }
  Result<std::string> result = Dispatch(*host->app, method, args);
  if (!result.ok()) {
    webkit_script_message_reply_return_error_message(reply, result.message().c_str());
    return TRUE;
  }
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), result->c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

// --- Test hook -------------------------------------------------------------

// TIDEMARSH_WINDOW_PROBE names a JavaScript file. After the start page has
// loaded, its text runs once in the page as the body of an async function;
// the returned value (a string as is, anything else as JSON) or the error is
// written to "<file>.out", complete or not at all.
void WriteProbeResult(const std::string& script, const std::string& text) {
  std::string out = script + ".out";
  std::string tmp = out + ".tmp";
  if (g_file_set_contents(tmp.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr)) {
    std::rename(tmp.c_str(), out.c_str());
  }
}

void OnProbeDone(GObject* source, GAsyncResult* res, gpointer data) {
  const std::string* script = static_cast<const std::string*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
  std::string text;
  if (value == nullptr) {
    text = nlohmann::json{{"probe_error", error ? error->message : "unknown"}}.dump();
    if (error) g_error_free(error);
  } else {
    if (jsc_value_is_string(value)) {
      text = JsString(value);
    } else {
      char* json = jsc_value_to_json(value, 0);
      text = json ? json : "null";
      g_free(json);
    }
    g_object_unref(value);
  }
  WriteProbeResult(*script, text);
}

void RunProbe(Host* host) {
  if (host->probe_script.empty() || host->probe_started) return;
  host->probe_started = true;
  gchar* body = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(host->probe_script.c_str(), &body, &length, nullptr)) {
    WriteProbeResult(host->probe_script, R"({"probe_error":"cannot read the probe script"})");
    return;
  }
  webkit_web_view_call_async_javascript_function(host->view, body, static_cast<gssize>(length),
                                                 nullptr, nullptr, "tidemarsh-probe.js", nullptr,
                                                 OnProbeDone, &host->probe_script);
  g_free(body);
}

// --- Window and view signals -------------------------------------------------

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri != nullptr && IsAppUri(uri)) RunProbe(static_cast<Host*>(data));
}

// The page holds the session token and the bridge: it may only ever show the
// app origin. Links elsewhere are not followed.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      !(IsAppUri(target) || target == "about:blank")) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  webkit_web_view_load_uri(view, (AppPrefix() + "index.html").c_str());
}

void OnDestroy(GtkWidget*, gpointer data) {
  Host* host = static_cast<Host*>(data);
  host->window = nullptr;
  host->view = nullptr;
  if (!host->closed) {
    host->closed = true;
    if (*host->on_close) (*host->on_close)();
  }
  gtk_main_quit();
}

// Closes the window once no dialog's nested loop is running: closing it from
// inside one (the print dialog's, the save dialog's) leaves that loop waiting
// on a window that is gone, and the program never ends.
gboolean CloseWhenUnwound(gpointer data) {
  Host* host = static_cast<Host*>(data);
  if (g_main_depth() > 1) return G_SOURCE_CONTINUE;
  host->stop_source = 0;
  if (host->window != nullptr) gtk_window_close(GTK_WINDOW(host->window));
  return G_SOURCE_REMOVE;
}

// SIGTERM and SIGINT close the window like the user would, so the API server
// is shut down on the same road. Open dialogs are cancelled first, as if the
// user had pressed 取消.
gboolean OnStopSignal(gpointer data) {
  Host* host = static_cast<Host*>(data);
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (w != host->window && GTK_IS_DIALOG(w) && gtk_widget_get_visible(w)) {
      gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
    }
  }
  g_list_free(toplevels);
  if (host->stop_source == 0) host->stop_source = g_timeout_add(20, CloseWhenUnwound, host);
  return G_SOURCE_CONTINUE;
}

WebKitWebContext* NewWebContext(Host* host, const std::string& data_dir) {
  WebKitWebsiteDataManager* manager;
  if (data_dir.empty()) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    std::string base = data_dir + G_DIR_SEPARATOR_S + "webview";
    std::string cache = base + G_DIR_SEPARATOR_S + "cache";
    manager = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                              "base-cache-directory", cache.c_str(), nullptr);
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, kWindowScheme, ServeAppScheme, host, nullptr);
  // Secure: the page is a secure context (local storage, modern APIs).
  // CORS-enabled: newer WebKitGTK only routes top-level loads of a custom
  // scheme to its handler when the scheme takes part in CORS, and the page's
  // fetches to the API then carry Origin: tidemarsh://app.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kWindowScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kWindowScheme);
  return context;
}

WebKitUserContentManager* NewContentManager(Host* host) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  std::string allow = AppPrefix() + "*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(gtk::kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeName, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeName;
  g_signal_connect(ucm, signal.c_str(), G_CALLBACK(OnBridgeMessage), host);
  return ucm;
}

Status OpenDisplay() {
  // The Wayland app id and the X11 WM_CLASS (kDesktopAppId, "Tidemarsh") tie
  // the window to the desktop entry kDesktopAppId.desktop, whose
  // StartupWMClass is the class.
  g_set_prgname(kDesktopAppId);
  gdk_set_program_class(kWindowClass);
  if (!gtk_init_check(nullptr, nullptr)) {
    return Status::Error(
        "无法打开图形界面显示（DISPLAY 不可用）；无窗口运行请设置 TIDEMARSH_HEADLESS=1");
  }
  g_set_application_name("潮田宝 Tidemarsh");
  return Status::OK();
}

Status RunGtkWindow(App& app, AssetLookup find_asset, const std::function<void()>& on_close) {
  TM_RETURN_IF_ERROR(OpenDisplay());

  Host host;
  host.app = &app;
  host.find_asset = find_asset;
  host.on_close = &on_close;
  if (const char* probe = std::getenv("TIDEMARSH_WINDOW_PROBE")) host.probe_script = probe;
  app.set_save_dialog(std::make_unique<GtkSaveDialog>());

  WebKitWebContext* context = NewWebContext(&host, app.data_dir());
  WebKitUserContentManager* ucm = NewContentManager(&host);
  host.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);

  WebKitSettings* settings = webkit_web_view_get_settings(host.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  GdkRGBA background = {243 / 255.0, 246 / 255.0, 251 / 255.0, 1.0};
  webkit_web_view_set_background_color(host.view, &background);
  g_signal_connect(host.view, "load-changed", G_CALLBACK(OnLoadChanged), &host);
  g_signal_connect(host.view, "decide-policy", G_CALLBACK(OnDecidePolicy), &host);
  g_signal_connect(host.view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), &host);

  host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(host.window);
  gtk_window_set_title(window, "潮田宝 Tidemarsh");
  gtk_window_set_default_size(window, 1440, 900);
  GdkGeometry min_size = {};
  min_size.min_width = 1180;
  min_size.min_height = 720;
  gtk_window_set_geometry_hints(window, nullptr, &min_size, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(host.view));
  g_signal_connect(host.window, "destroy", G_CALLBACK(OnDestroy), &host);

  guint term = g_unix_signal_add(SIGTERM, OnStopSignal, &host);
  guint intr = g_unix_signal_add(SIGINT, OnStopSignal, &host);

  webkit_web_view_load_uri(host.view, (AppPrefix() + "index.html").c_str());
  gtk_widget_show_all(host.window);
  app.Startup(window);

  gtk_main();

  app.Startup(nullptr);  // the window is gone: no more dialogs
  app.set_save_dialog(nullptr);
  g_source_remove(term);
  g_source_remove(intr);
  if (host.stop_source != 0) g_source_remove(host.stop_source);
  g_object_unref(context);
  return Status::OK();
}

}  // namespace

extern "C" const WindowPlugin tidemarsh_window_plugin = {kWindowPluginAbi, kVersion, &OpenDisplay,
                                                         &RunGtkWindow};

}  // namespace tidemarsh::shell
