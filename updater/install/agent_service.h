// The background agent: its files in the default user profile, deployed from the agent archive
// of the installation, and the service that runs it.
#pragma once

#include <map>
#include <string>

// Fixed names of the agent and its service.
inline constexpr const char* kAgentServiceName = "TamberinAgentService";
inline constexpr const char* kAgentServiceDisplayName = "Tamberin 基础服务";
// The agent archive's name relative to the installation directory, as the manifest lists it.
inline constexpr const char* kAgentArchiveName = "resources\\tools\\Agent\\tbn_agent.zip";

// Results of the service operations.
constexpr int kServiceOk = 0;
constexpr int kServiceManagerNotOpened = 1;
constexpr int kServiceCreateFailed = 2;  // CreateNamedService
constexpr int kServiceNotOpened = 2;     // StartNamedService, StopNamedService
constexpr int kServiceCallFailed = 3;    // StartServiceA, or the status query or stop request
constexpr int kServicePending = 4;       // StopNamedService: start- or stop-pending

// Deploys the agent from the installation's agent archive, when the manifest (fileList, name to
// digest) lists it: a private copy of the archive is checked against the listed digest and, when
// it matches, the agent folder is kept aside and the agent extracted from that copy into a fresh
// folder. An archive that is not listed, is missing or fails its check changes nothing of the
// agent.
void DeployAgent(const std::map<std::string, std::string>& fileList = {});

// The agent folder kept aside beside it while a new agent is deployed. Its presence on disk is
// its own record: as long as it is there, the agent it holds is owed back to a rollback, in this
// run or a later one.
// Keeps the present agent folder aside (an empty one when there is no agent); false when it
// could not, and then nothing may be deployed.
bool KeepAgentAside();
// Puts the kept-aside agent back in place of the deployed one, the service stopped meanwhile and
// started again; false when there was none, or it could not be moved back.
bool RestoreAgentAside();
// The update verified: the kept-aside agent is no longer owed.
void DropAgentAside();

// Called inside the agent archive's extraction, when set. Tests set it to raise an exception
// there (an allocation failure, for instance) and so check that the archive is still closed.
extern void (*agentExtractionHook)();

// Starts the agent service, creating it first (automatic start, LocalSystem, restart on failure)
// when it does not exist and the agent executable is in place.
void RegisterAgentService();

// True when the service can be opened with full access.
bool ServiceExists(const char* name);
int CreateNamedService(const char* name, const char* displayName, const char* imagePath);
int StartNamedService(const char* name);
// Asks a running or paused service to stop and waits for it, polling every 100 ms at most 100
// times.
int StopNamedService(const char* name);

// The agent's directory and executable in the default profile of the system drive.
std::string AgentDirectory();
std::string AgentExecutablePath();
