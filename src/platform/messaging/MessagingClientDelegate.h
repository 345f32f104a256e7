#pragma once

namespace platform {

class MessagingClient;
struct MessagingMessage;

// Hears about the messages of the client's form. Main thread.
class MessagingClientDelegate {
public:
    virtual ~MessagingClientDelegate() = default;
    // Right before the message goes out; its subject may be changed here.
    virtual void supportClientWillSendMessage(MessagingClient& client, MessagingMessage& message) = 0;
    // After the inbox took the message.
    virtual void supportClientDidSendMessage(MessagingClient& client, const MessagingMessage& message) = 0;
};

}  // namespace platform
