#pragma once
// The local test service in a child process of a window benchmark, so that the CPU time the
// benchmark counts for its own process is the client's alone. The child builds the service with
// `prepare`, tells the parent its base address and CA file, and serves until the parent is done
// with it (the destructor).

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "tests/peers/service/testservice.h"

namespace bench {

class ServiceProcess {
public:
    // `prepare` fills the service (users, devices, catalogue) before it starts.
    ServiceProcess(const testservice::Options& options,
                   const std::function<void(testservice::TestService&)>& prepare) {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0) return;
        if (pipe(fromChild) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return;
        }
        m_child = fork();
        if (m_child == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            Serve(options, prepare, fromChild[1], toChild[0]);
        }
        close(toChild[0]);
        close(fromChild[1]);
        if (m_child < 0) {
            close(toChild[1]);
            close(fromChild[0]);
            return;
        }
        m_toChild = toChild[1];
        std::string where;
        char buffer[512];
        for (ssize_t n; (n = read(fromChild[0], buffer, sizeof buffer)) > 0;)
            where.append(buffer, static_cast<size_t>(n));
        close(fromChild[0]);
        const size_t newline = where.find('\n');
        if (newline == std::string::npos) return;
        m_baseUrl = where.substr(0, newline);
        m_caFile = where.substr(newline + 1, where.find('\n', newline + 1) - newline - 1);
    }
    ~ServiceProcess() {
        if (m_toChild >= 0) close(m_toChild);
        if (m_child > 0) {
            int status = 0;
            waitpid(m_child, &status, 0);
        }
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool ok() const { return !m_baseUrl.empty(); }
    const std::string& baseUrl() const { return m_baseUrl; }
    const std::string& caFile() const { return m_caFile; }

private:
    // Writes the base address and CA file to `out`, one a line, then serves until `in` closes.
    [[noreturn]] static void Serve(const testservice::Options& options,
                                   const std::function<void(testservice::TestService&)>& prepare, int out,
                                   int in) {
        testservice::TestService service(options);
        prepare(service);
        if (!service.start()) _exit(1);
        const std::string where = service.baseUrl() + "\n" + service.caFile() + "\n";
        if (write(out, where.data(), where.size()) != static_cast<ssize_t>(where.size())) _exit(1);
        close(out);
        char byte;
        while (read(in, &byte, 1) > 0) {
        }
        _exit(0);
    }

    pid_t m_child = -1;
    int m_toChild = -1;
    std::string m_baseUrl;
    std::string m_caFile;
};

// The processors this process may run on (taskset pins it): "4,5 of 8".
inline std::string Pinning() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "unknown";
    std::string cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        if (!cpus.empty()) cpus += ",";
        cpus += std::to_string(cpu);
    }
    return cpus + " of " + std::to_string(std::thread::hardware_concurrency());
}

}  // namespace bench
