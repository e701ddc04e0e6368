// Task Scheduler 2.0 of the Win32 backend: each seam object wraps one COM interface pointer and
// releases it when destroyed; BSTRs come from SysAllocStringLen and go with SysFreeString.

#include "install_helper/platform/win32/win32_task_scheduler.h"

#include <windows.h>
#include <oleauto.h>
#include <taskschd.h>

namespace palisor::helper::platform {

namespace {

// The class and interface identifiers, spelled out so no import library has to supply them.
constexpr GUID kClsidTaskScheduler{0x0f87369f, 0xa4e5, 0x4cfc, {0xbd, 0x3e, 0x73, 0xe6, 0x15, 0x45, 0x72, 0xdd}};
constexpr GUID kIidTaskService{0x2faba4c7, 0x4da9, 0x4013, {0x96, 0x97, 0x20, 0xcc, 0x3f, 0xd4, 0x0f, 0x85}};
constexpr GUID kIidExecAction{0x4c3d624d, 0xfd6b, 0x49a3, {0xb9, 0xb7, 0x09, 0xcb, 0x3c, 0xd3, 0xf0, 0x47}};
constexpr GUID kIidLogonTrigger{0x72dade38, 0xfae4, 0x4b3e, {0xba, 0xf4, 0x5d, 0x00, 0x9a, 0xf0, 0x2b, 0x1c}};

// ILogonTrigger, which mingw-w64's taskschd.h leaves out: ITrigger's methods, then these four.
struct ILogonTriggerInterface : public ITrigger {
    virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UserId(BSTR* user) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UserId(BSTR user) = 0;
};

class Win32Bstr final : public TaskBstr {
public:
    explicit Win32Bstr(BSTR value) : m_value(value) {}
    ~Win32Bstr() override { SysFreeString(m_value); }
    std::u16string_view text() const override
    {
        return m_value ? std::u16string_view(reinterpret_cast<const char16_t*>(m_value), SysStringLen(m_value))
                       : std::u16string_view();
    }
    BSTR get() const { return m_value; }

private:
    BSTR m_value;
};

BSTR Raw(const TaskBstr& text)
{
    return static_cast<const Win32Bstr&>(text).get();
}

VARIANT VariantOf(const TaskBstr* text)
{
    VARIANT variant;
    VariantInit(&variant);
    if (text) {
        variant.vt = VT_BSTR;
        variant.bstrVal = Raw(*text);  // borrowed: the caller's TaskBstr frees it
    }
    return variant;
}

VARIANT_BOOL Bool(bool value)
{
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// A BSTR getter's answer (a null BSTR reads as an empty text).
template <typename Call>
HResult GetText(Call call, TaskBstrPtr& out)
{
    BSTR raw = nullptr;
    const HRESULT result = call(&raw);
    if (SUCCEEDED(result))
        out = std::make_unique<Win32Bstr>(raw);
    else
        SysFreeString(raw);
    return result;
}

template <typename Call>
HResult GetBool(Call call, bool& out)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    const HRESULT result = call(&value);
    if (SUCCEEDED(result))
        out = value == VARIANT_TRUE;
    return result;
}

template <typename Enum, typename Call>
HResult GetNumber(Call call, std::int32_t& out)
{
    Enum value{};
    const HRESULT result = call(&value);
    if (SUCCEEDED(result))
        out = static_cast<std::int32_t>(value);
    return result;
}

// Moves the interface pointer a call returned into a seam object (releasing it when the call
// failed). `raw` is a reference: the call, an argument too, fills it before it is read here.
template <typename Wrapper, typename Interface, typename Seam>
HResult Wrap(HRESULT result, Interface*& raw, std::unique_ptr<Seam>& out)
{
    if (SUCCEEDED(result) && raw)
        out = std::make_unique<Wrapper>(raw);
    else if (raw)
        raw->Release();
    return result;
}

template <typename Interface>
class Holder {
public:
    explicit Holder(Interface* pointer) : m_pointer(pointer) {}
    ~Holder() { m_pointer->Release(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

protected:
    Interface* m_pointer;
};

class ExecActionObject final : public TaskExecAction, Holder<IExecAction> {
public:
    using Holder::Holder;
    HResult putPath(const TaskBstr& path) override { return m_pointer->put_Path(Raw(path)); }
    HResult putArguments(const TaskBstr& arguments) override { return m_pointer->put_Arguments(Raw(arguments)); }
    HResult getPath(TaskBstrPtr& path) override
    {
        return GetText([&](BSTR* out) { return m_pointer->get_Path(out); }, path);
    }
    HResult getArguments(TaskBstrPtr& arguments) override
    {
        return GetText([&](BSTR* out) { return m_pointer->get_Arguments(out); }, arguments);
    }
    HResult getWorkingDirectory(TaskBstrPtr& directory) override
    {
        return GetText([&](BSTR* out) { return m_pointer->get_WorkingDirectory(out); }, directory);
    }
};

class ActionObject final : public TaskAction, Holder<IAction> {
public:
    using Holder::Holder;
    HResult queryExecAction(std::unique_ptr<TaskExecAction>& exec) override
    {
        IExecAction* raw = nullptr;
        const HRESULT result = m_pointer->QueryInterface(kIidExecAction, reinterpret_cast<void**>(&raw));
        return Wrap<ExecActionObject>(result, raw, exec);
    }
    HResult getType(std::int32_t& type) override
    {
        return GetNumber<TASK_ACTION_TYPE>([&](TASK_ACTION_TYPE* out) { return m_pointer->get_Type(out); }, type);
    }
};

class ActionCollectionObject final : public TaskActionCollection, Holder<IActionCollection> {
public:
    using Holder::Holder;
    HResult create(std::int32_t type, std::unique_ptr<TaskAction>& action) override
    {
        IAction* raw = nullptr;
        const HRESULT result = m_pointer->Create(static_cast<TASK_ACTION_TYPE>(type), &raw);
        return Wrap<ActionObject>(result, raw, action);
    }
    HResult getCount(std::int32_t& count) override
    {
        return GetNumber<LONG>([&](LONG* out) { return m_pointer->get_Count(out); }, count);
    }
    HResult getItem(std::int32_t index, std::unique_ptr<TaskAction>& action) override
    {
        IAction* raw = nullptr;
        const HRESULT result = m_pointer->get_Item(index, &raw);
        return Wrap<ActionObject>(result, raw, action);
    }
};

class LogonTriggerObject final : public TaskLogonTrigger, Holder<ILogonTriggerInterface> {
public:
    using Holder::Holder;
    HResult putUserId(const TaskBstr& user) override { return m_pointer->put_UserId(Raw(user)); }
    HResult putDelay(const TaskBstr& delay) override { return m_pointer->put_Delay(Raw(delay)); }
    HResult getUserId(TaskBstrPtr& user) override
    {
        return GetText([&](BSTR* out) { return m_pointer->get_UserId(out); }, user);
    }
    HResult getDelay(TaskBstrPtr& delay) override
    {
        return GetText([&](BSTR* out) { return m_pointer->get_Delay(out); }, delay);
    }
};

class TriggerObject final : public TaskTrigger, Holder<ITrigger> {
public:
    using Holder::Holder;
    HResult putEnabled(bool enabled) override { return m_pointer->put_Enabled(Bool(enabled)); }
    HResult getType(std::int32_t& type) override
    {
        return GetNumber<TASK_TRIGGER_TYPE2>([&](TASK_TRIGGER_TYPE2* out) { return m_pointer->get_Type(out); }, type);
    }
    HResult getEnabled(bool& enabled) override
    {
        return GetBool([&](VARIANT_BOOL* out) { return m_pointer->get_Enabled(out); }, enabled);
    }
    HResult getStartBoundary(TaskBstrPtr& boundary) override
    {
        return GetText([&](BSTR* out) { return m_pointer->get_StartBoundary(out); }, boundary);
    }
    HResult getEndBoundary(TaskBstrPtr& boundary) override
    {
        return GetText([&](BSTR* out) { return m_pointer->get_EndBoundary(out); }, boundary);
    }
    HResult queryLogonTrigger(std::unique_ptr<TaskLogonTrigger>& logon) override
    {
        ILogonTriggerInterface* raw = nullptr;
        const HRESULT result = m_pointer->QueryInterface(kIidLogonTrigger, reinterpret_cast<void**>(&raw));
        return Wrap<LogonTriggerObject>(result, raw, logon);
    }
};

class TriggerCollectionObject final : public TaskTriggerCollection, Holder<ITriggerCollection> {
public:
    using Holder::Holder;
    HResult create(std::int32_t type, std::unique_ptr<TaskTrigger>& trigger) override
    {
        ITrigger* raw = nullptr;
        const HRESULT result = m_pointer->Create(static_cast<TASK_TRIGGER_TYPE2>(type), &raw);
        return Wrap<TriggerObject>(result, raw, trigger);
    }
    HResult getCount(std::int32_t& count) override
    {
        return GetNumber<LONG>([&](LONG* out) { return m_pointer->get_Count(out); }, count);
    }
    HResult getItem(std::int32_t index, std::unique_ptr<TaskTrigger>& trigger) override
    {
        ITrigger* raw = nullptr;
        const HRESULT result = m_pointer->get_Item(index, &raw);
        return Wrap<TriggerObject>(result, raw, trigger);
    }
};

class SettingsObject final : public TaskSettings, Holder<ITaskSettings> {
public:
    using Holder::Holder;
    HResult putEnabled(bool value) override { return m_pointer->put_Enabled(Bool(value)); }
    HResult putAllowDemandStart(bool value) override { return m_pointer->put_AllowDemandStart(Bool(value)); }
    HResult putStartWhenAvailable(bool value) override { return m_pointer->put_StartWhenAvailable(Bool(value)); }
    HResult putDisallowStartIfOnBatteries(bool value) override
    {
        return m_pointer->put_DisallowStartIfOnBatteries(Bool(value));
    }
    HResult putStopIfGoingOnBatteries(bool value) override { return m_pointer->put_StopIfGoingOnBatteries(Bool(value)); }
    HResult putMultipleInstances(std::int32_t policy) override
    {
        return m_pointer->put_MultipleInstances(static_cast<TASK_INSTANCES_POLICY>(policy));
    }
    HResult putExecutionTimeLimit(const TaskBstr& limit) override { return m_pointer->put_ExecutionTimeLimit(Raw(limit)); }
    HResult getEnabled(bool& value) override
    {
        return GetBool([&](VARIANT_BOOL* out) { return m_pointer->get_Enabled(out); }, value);
    }
    HResult getAllowDemandStart(bool& value) override
    {
        return GetBool([&](VARIANT_BOOL* out) { return m_pointer->get_AllowDemandStart(out); }, value);
    }
    HResult getStartWhenAvailable(bool& value) override
    {
        return GetBool([&](VARIANT_BOOL* out) { return m_pointer->get_StartWhenAvailable(out); }, value);
    }
    HResult getDisallowStartIfOnBatteries(bool& value) override
    {
        return GetBool([&](VARIANT_BOOL* out) { return m_pointer->get_DisallowStartIfOnBatteries(out); }, value);
    }
    HResult getStopIfGoingOnBatteries(bool& value) override
    {
        return GetBool([&](VARIANT_BOOL* out) { return m_pointer->get_StopIfGoingOnBatteries(out); }, value);
    }
    HResult getMultipleInstances(std::int32_t& policy) override
    {
        return GetNumber<TASK_INSTANCES_POLICY>(
            [&](TASK_INSTANCES_POLICY* out) { return m_pointer->get_MultipleInstances(out); }, policy);
    }
    HResult getExecutionTimeLimit(TaskBstrPtr& limit) override
    {
        return GetText([&](BSTR* out) { return m_pointer->get_ExecutionTimeLimit(out); }, limit);
    }
};

class PrincipalObject final : public TaskPrincipal, Holder<IPrincipal> {
public:
    using Holder::Holder;
    HResult putUserId(const TaskBstr& user) override { return m_pointer->put_UserId(Raw(user)); }
    HResult putLogonType(std::int32_t logonType) override
    {
        return m_pointer->put_LogonType(static_cast<TASK_LOGON_TYPE>(logonType));
    }
    HResult putRunLevel(std::int32_t runLevel) override
    {
        return m_pointer->put_RunLevel(static_cast<TASK_RUNLEVEL_TYPE>(runLevel));
    }
    HResult getUserId(TaskBstrPtr& user) override
    {
        return GetText([&](BSTR* out) { return m_pointer->get_UserId(out); }, user);
    }
    HResult getLogonType(std::int32_t& logonType) override
    {
        return GetNumber<TASK_LOGON_TYPE>([&](TASK_LOGON_TYPE* out) { return m_pointer->get_LogonType(out); }, logonType);
    }
    HResult getRunLevel(std::int32_t& runLevel) override
    {
        return GetNumber<TASK_RUNLEVEL_TYPE>([&](TASK_RUNLEVEL_TYPE* out) { return m_pointer->get_RunLevel(out); }, runLevel);
    }
};

class RegistrationInfoObject final : public TaskRegistrationInfo, Holder<IRegistrationInfo> {
public:
    using Holder::Holder;
    HResult putAuthor(const TaskBstr& author) override { return m_pointer->put_Author(Raw(author)); }
};

class DefinitionObject final : public TaskDefinition, Holder<ITaskDefinition> {
public:
    using Holder::Holder;
    HResult getRegistrationInfo(std::unique_ptr<TaskRegistrationInfo>& info) override
    {
        IRegistrationInfo* raw = nullptr;
        return Wrap<RegistrationInfoObject>(m_pointer->get_RegistrationInfo(&raw), raw, info);
    }
    HResult getPrincipal(std::unique_ptr<TaskPrincipal>& principal) override
    {
        IPrincipal* raw = nullptr;
        return Wrap<PrincipalObject>(m_pointer->get_Principal(&raw), raw, principal);
    }
    HResult getSettings(std::unique_ptr<TaskSettings>& settings) override
    {
        ITaskSettings* raw = nullptr;
        return Wrap<SettingsObject>(m_pointer->get_Settings(&raw), raw, settings);
    }
    HResult getTriggers(std::unique_ptr<TaskTriggerCollection>& triggers) override
    {
        ITriggerCollection* raw = nullptr;
        return Wrap<TriggerCollectionObject>(m_pointer->get_Triggers(&raw), raw, triggers);
    }
    HResult getActions(std::unique_ptr<TaskActionCollection>& actions) override
    {
        IActionCollection* raw = nullptr;
        return Wrap<ActionCollectionObject>(m_pointer->get_Actions(&raw), raw, actions);
    }
    ITaskDefinition* get() const { return m_pointer; }
};

class RunningTaskObject final : public RunningTask, Holder<IRunningTask> {
public:
    using Holder::Holder;
    HResult getState(std::int32_t& state) override
    {
        TASK_STATE value = TASK_STATE_UNKNOWN;
        const HRESULT result = m_pointer->get_State(&value);
        state = static_cast<std::int32_t>(value);
        return result;
    }
};

class RegisteredTaskObject final : public RegisteredTask, Holder<IRegisteredTask> {
public:
    using Holder::Holder;
    HResult getSecurityDescriptor(std::int32_t securityInformation, TaskBstrPtr& sddl) override
    {
        BSTR raw = nullptr;
        const HRESULT result = m_pointer->GetSecurityDescriptor(securityInformation, &raw);
        if (SUCCEEDED(result))
            sddl = std::make_unique<Win32Bstr>(raw);
        else
            SysFreeString(raw);
        return result;
    }
    HResult runEx(const TaskBstr* parameters, std::int32_t flags, std::int32_t sessionId, const TaskBstr* user,
        std::unique_ptr<RunningTask>& running) override
    {
        IRunningTask* raw = nullptr;
        const HRESULT result = m_pointer->RunEx(VariantOf(parameters), flags, sessionId, user ? Raw(*user) : nullptr, &raw);
        return Wrap<RunningTaskObject>(result, raw, running);
    }
    HResult getPath(TaskBstrPtr& path) override
    {
        return GetText([&](BSTR* out) { return m_pointer->get_Path(out); }, path);
    }
    HResult getEnabled(bool& enabled) override
    {
        return GetBool([&](VARIANT_BOOL* out) { return m_pointer->get_Enabled(out); }, enabled);
    }
    HResult getDefinition(std::unique_ptr<TaskDefinition>& definition) override;
};

HResult RegisteredTaskObject::getDefinition(std::unique_ptr<TaskDefinition>& definition)
{
    ITaskDefinition* raw = nullptr;
    return Wrap<DefinitionObject>(m_pointer->get_Definition(&raw), raw, definition);
}

class FolderObject final : public TaskFolder, Holder<ITaskFolder> {
public:
    using Holder::Holder;
    HResult registerTaskDefinition(const TaskBstr& path, TaskDefinition& definition, std::int32_t flags,
        const TaskBstr* user, const TaskBstr* password, std::int32_t logonType, const TaskBstr* sddl,
        std::unique_ptr<RegisteredTask>& registered) override
    {
        IRegisteredTask* raw = nullptr;
        const HRESULT result = m_pointer->RegisterTaskDefinition(Raw(path), static_cast<DefinitionObject&>(definition).get(),
            flags, VariantOf(user), VariantOf(password), static_cast<TASK_LOGON_TYPE>(logonType), VariantOf(sddl), &raw);
        return Wrap<RegisteredTaskObject>(result, raw, registered);
    }
    HResult getTask(const TaskBstr& path, std::unique_ptr<RegisteredTask>& task) override
    {
        IRegisteredTask* raw = nullptr;
        return Wrap<RegisteredTaskObject>(m_pointer->GetTask(Raw(path), &raw), raw, task);
    }
    HResult deleteTask(const TaskBstr& name, std::int32_t flags) override { return m_pointer->DeleteTask(Raw(name), flags); }
};

class ServiceObject final : public TaskService, Holder<ITaskService> {
public:
    using Holder::Holder;
    HResult connect() override
    {
        VARIANT empty;
        VariantInit(&empty);
        return m_pointer->Connect(empty, empty, empty, empty);
    }
    HResult getFolder(const TaskBstr& path, std::unique_ptr<TaskFolder>& folder) override
    {
        ITaskFolder* raw = nullptr;
        return Wrap<FolderObject>(m_pointer->GetFolder(Raw(path), &raw), raw, folder);
    }
    HResult newTask(std::uint32_t flags, std::unique_ptr<TaskDefinition>& definition) override
    {
        ITaskDefinition* raw = nullptr;
        return Wrap<DefinitionObject>(m_pointer->NewTask(flags, &raw), raw, definition);
    }
};

}  // namespace

HResult Win32TaskScheduler::coInitializeEx(std::uint32_t coinit)
{
    return CoInitializeEx(nullptr, coinit);
}

void Win32TaskScheduler::coUninitialize()
{
    CoUninitialize();
}

HResult Win32TaskScheduler::createTaskService(std::unique_ptr<TaskService>& service)
{
    ITaskService* raw = nullptr;
    const HRESULT result =
        CoCreateInstance(kClsidTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, kIidTaskService, reinterpret_cast<void**>(&raw));
    return Wrap<ServiceObject>(result, raw, service);
}

TaskBstrPtr Win32TaskScheduler::sysAllocStringLen(std::u16string_view text)
{
    BSTR value = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
    if (!value)
        return nullptr;
    return std::make_unique<Win32Bstr>(value);
}

}  // namespace palisor::helper::platform
