#pragma once

// A real HTTP server on 127.0.0.1 for tests of network code: it runs on a
// thread of its own on a free port and records every request it answers.
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct RecordedRequest {
    std::string method;
    std::string path;    // decoded, without the query
    std::string target;  // the request target as sent, query included
    httplib::Headers headers;
    std::string body;

    std::string header(const std::string& name) const {
        auto it = headers.find(name);  // httplib compares header names without case
        return it == headers.end() ? std::string() : it->second;
    }
};

class LocalHttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    LocalHttpServer() {
        auto record = [this](const httplib::Request& request, httplib::Response& response) {
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(RecordedRequest{request.method, request.path, request.target, request.headers, request.body});
                handler = handler_;
            }
            changed_.notify_all();
            if (handler) {
                handler(request, response);
            } else {
                response.status = 200;
                response.set_content("{}", "application/json");
            }
            changed_.notify_all();
        };
        server_.Get(".*", record);
        server_.Post(".*", record);
        server_.Put(".*", record);
        server_.Delete(".*", record);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~LocalHttpServer() {
        server_.stop();
        thread_.join();
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Answers every later request; without one the server replies 200 "{}".
    void setHandler(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t requestCount() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }
    // Waits until at least `count` requests were received; false after the timeout.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace testsupport
