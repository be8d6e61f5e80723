// The macOS web view port: WKWebView behind the editor's logic. Only the
// platform calls live here; texts, policy and sizes come from editor/.
// Built only on Apple (there is no macOS toolchain in this project's CI).
#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>

#include <cstring>

#include "editor/navigation.h"
#include "editor/web_view_port.h"

static NSString* const CHANNELS[] = {@"messageHandler", @"resize", @"host"};

@interface TeskWebView : WKWebView
@end

@implementation TeskWebView
// The first click into an inactive host window also reaches the page.
- (BOOL)acceptsFirstMouse:(NSEvent*)event { return YES; }
@end

@interface TeskViewController : NSViewController <WKNavigationDelegate, WKScriptMessageHandler> {
@public
    PageReceive _receive;  // may be null
    void* _receiveContext;
    NSString* _pageDir;
    TeskWebView* webView;
}
@end

@implementation TeskViewController

- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message
{
    if (_receive && [message.body isKindOfClass:[NSString class]])
        _receive(_receiveContext, message.name.UTF8String, [message.body UTF8String]);
}

// Cancel before handing over: an allowed mailto: in the main frame would lose the page.
- (void)webView:(WKWebView*)view decidePolicyForNavigationAction:(WKNavigationAction*)action
    decisionHandler:(void (^)(WKNavigationActionPolicy))decide
{
    NSURL* url = action.request.URL;
    const NavigationDecision d = editor_navigation_decision(_pageDir.UTF8String, url.absoluteString.UTF8String);
    decide(d == NavigationDecision::allow ? WKNavigationActionPolicyAllow : WKNavigationActionPolicyCancel);
    if (d == NavigationDecision::cancel_and_open) [[NSWorkspace sharedWorkspace] openURL:url];
}

- (void)teardown
{
    [webView stopLoading];
    webView.navigationDelegate = nil;
    for (NSString* name : CHANNELS)
        [webView.configuration.userContentController removeScriptMessageHandlerForName:name];
    [webView removeFromSuperview];
    webView = nil;
}

@end

static TeskViewController* controller_of(void* context) { return (__bridge TeskViewController*)context; }

static void evaluate(void* context, const char* script)
{
    NSString* text = [NSString stringWithUTF8String:script];
    if (text) [controller_of(context)->webView evaluateJavaScript:text completionHandler:nil];
}

static void get_size(void* context, double* width, double* height)
{
    const NSSize size = controller_of(context)->webView.frame.size;
    *width = size.width;
    *height = size.height;
}

static void set_size(void* context, double width, double height)
{
    [controller_of(context)->webView setFrameSize:NSMakeSize(width, height)];
}

// AppKit's screen coordinates already grow upward.
static void pointer_position(void*, double* x, double* y)
{
    const NSPoint at = [NSEvent mouseLocation];
    *x = at.x;
    *y = at.y;
}

static void close_view(void* context)
{
    [controller_of(context) teardown];
    CFRelease(context);  // the record's one reference to the controller
}

static WKUserContentController* content_for(TeskViewController* c, const char* user_script)
{
    WKUserContentController* content = [[WKUserContentController alloc] init];
    for (NSString* name : CHANNELS) [content addScriptMessageHandler:c name:name];
    NSString* source = user_script ? [NSString stringWithUTF8String:user_script] : nil;
    if (source)
        [content addUserScript:[[WKUserScript alloc] initWithSource:source
                                                      injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                                   forMainFrameOnly:YES]];
    return content;
}

bool web_view_open(const WebViewSetup* setup, WebViewPort* port)
{
    TeskViewController* c = [[TeskViewController alloc] initWithNibName:nil bundle:nil];
    NSString* dir = [NSString stringWithUTF8String:setup->page_dir];
    NSString* page = [NSString stringWithUTF8String:setup->page_path];
    if (!c || !dir || !page) return false;
    c->_receive = setup->receive;
    c->_receiveContext = setup->receive_context;
    c->_pageDir = dir;

    // No universal file access: the page reads only what loadFileURL grants.
    WKWebViewConfiguration* config = [[WKWebViewConfiguration alloc] init];
    config.userContentController = content_for(c, setup->user_script);
    c->webView = [[TeskWebView alloc] initWithFrame:NSMakeRect(0, 0, setup->width, setup->height)
                                      configuration:config];
    c->webView.navigationDelegate = c;
    c->webView.autoresizingMask = NSViewNotSizable;
    if ([c->webView respondsToSelector:@selector(setInspectable:)]) c->webView.inspectable = NO;
    c.view = c->webView;

    if (![c->webView loadFileURL:[NSURL fileURLWithPath:page] allowingReadAccessToURL:[NSURL fileURLWithPath:dir isDirectory:YES]]) {
        [c teardown];
        return false;
    }
    if (setup->parent) [(__bridge NSView*)reinterpret_cast<void*>(setup->parent) addSubview:c->webView];

    *port = WebViewPort{(__bridge_retained void*)c, evaluate, get_size, set_size, pointer_position,
                        nullptr, close_view, (__bridge void*)c->webView};
    return true;
}

char* web_view_host_identifier(void)
{
    NSString* identifier = [[NSBundle mainBundle] bundleIdentifier];
    return identifier ? strdup(identifier.UTF8String) : nullptr;
}
