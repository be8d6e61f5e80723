// Page to native: what the page posts on its channels reaches the record
// here. The record hands this to its web view as the setup's receive
// callback. UI thread.
#pragma once

struct tesk_ui;

// One message body posted on a channel. Unknown channels and malformed
// bodies are ignored; so is a null record, channel or body.
void tesk_ui_receive(tesk_ui* ui, const char* channel, const char* body);
