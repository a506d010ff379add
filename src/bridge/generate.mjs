#!/usr/bin/env node
// Writes the bridge's code from its registry (bridge.json beside this file):
//   --ts <file>   the panel's types of commands, events, the session and the
//                 granted facility operations;
//   --cpp <dir>   the shell's names, payload builders, argument structs and
//                 their strict decoders, the handlers' declarations, the
//                 command table and the access policy
//                 (<dir>/bridge/registry_names.h, registry_commands.h,
//                 registry.cpp).
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const registry = JSON.parse(readFileSync(join(here, 'bridge.json'), 'utf8'));
const HEADER = 'Generated from src/bridge/bridge.json by src/bridge/generate.mjs. Do not edit.';

function problem(text) {
  throw new Error(`bridge.json: ${text}`);
}

function write(file, text) {
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, text);
}

// ---- the registry's field lists ------------------------------------------

/** A field map as a list: {name, type, optional, doc}, plus the named types it includes ("..."). */
function fieldsOf(map, where) {
  const fields = [];
  const includes = [];
  for (const [key, declared] of Object.entries(map ?? {})) {
    if (key === '...') {
      if (!registry.types[declared]) problem(`${where}: "..." names no type: ${declared}`);
      includes.push(declared);
      continue;
    }
    const optional = key.endsWith('?');
    const name = optional ? key.slice(0, -1) : key;
    const described = declared !== null && typeof declared === 'object' && 'type' in declared;
    fields.push({ name, optional, type: described ? declared.type : declared, doc: described ? declared.doc : undefined });
  }
  return { fields, includes };
}

const commands = Object.entries(registry.commands).map(([name, declared]) => ({
  name,
  ...fieldsOf(declared.args, `command ${name}`),
  result: declared.result,
}));
const events = Object.entries(registry.events).map(([name, declared]) => ({
  name,
  constant: declared.constant,
  payload: declared.payload === null ? null : fieldsOf(declared.payload, `event ${name}`).fields,
}));
const sessionType = registry.types[registry.session] ?? problem(`session names no type: ${registry.session}`);
const sessionFields = fieldsOf(sessionType.fields, 'session').fields;

// ---- TypeScript -----------------------------------------------------------

const identifier = /^[A-Za-z_$][A-Za-z0-9_$]*$/;
const tsKey = (name) => (identifier.test(name) ? name : `'${name}'`);

function tsType(type) {
  if (typeof type === 'string') {
    if (type === 'integer') return 'number';
    if (['string', 'boolean', 'number', 'null', 'unknown', 'EventName'].includes(type)) return type;
    if (registry.types[type]) return type;
    problem(`unknown type ${type}`);
  }
  if (type === null) return 'null';
  if ('nullable' in type) return `${tsType(type.nullable)} | null`;
  if ('tuple' in type) return `[${type.tuple.map(tsType).join(', ')}]`;
  if ('array' in type) {
    const element = tsType(type.array);
    return /^[A-Za-z]+$/.test(element) ? `${element}[]` : `Array<${element}>`;
  }
  if ('enum' in type) return type.enum.map((value) => `'${value}'`).join(' | ');
  if ('object' in type) return tsObject(fieldsOf(type.object, 'object type'));
  problem(`unknown type ${JSON.stringify(type)}`);
}

function tsObject({ fields, includes }) {
  const members = fields.map((f) => `${tsKey(f.name)}${f.optional ? '?' : ''}: ${tsType(f.type)}`);
  const own = members.length ? `{ ${members.join('; ')} }` : includes.length ? '' : 'Record<string, never>';
  return [own, ...includes].filter(Boolean).join(' & ');
}

const WIDTH = 120;

/** `name: { args: …; result: … };`, over three lines when it would be too long for one. */
function tsMember(indent, name, args, result) {
  const line = `${indent}${tsKey(name)}: { args: ${args}; result: ${result} };`;
  if (line.length <= WIDTH) return line;
  return `${indent}${tsKey(name)}: {\n${indent}  args: ${args};\n${indent}  result: ${result};\n${indent}};`;
}

function typescript() {
  const out = [`// ${HEADER}`, ''];
  for (const [name, declared] of Object.entries(registry.types)) {
    if (declared.doc) out.push(`/** ${declared.doc} */`);
    out.push(`export interface ${name} {`);
    for (const f of fieldsOf(declared.fields, name).fields) {
      if (f.doc) out.push(`  /** ${f.doc} */`);
      out.push(`  ${tsKey(f.name)}${f.optional ? '?' : ''}: ${tsType(f.type)};`);
    }
    out.push('}', '');
    if (name === registry.session) {
      out.push('/** The session\'s fields in the order the shell stores them. */');
      out.push(`export const STORED_SESSION_FIELDS = [${sessionFields.map((f) => `'${f.name}'`).join(', ')}] as const;`);
      out.push('');
    }
  }

  out.push('/** The program\'s own commands: arguments and result of each. */', 'export interface Commands {');
  for (const c of commands) out.push(tsMember('  ', c.name, tsObject(c), tsType(c.result)));
  out.push('}', 'export type CommandName = keyof Commands;', 'export const COMMAND = {');
  for (const c of commands) out.push(`  ${c.name}: '${c.name}',`);
  out.push('} as const satisfies { [K in CommandName]: K };', '');

  out.push('/** Events from the shell to the page: the payload of each. */', 'export interface Events {');
  for (const e of events)
    out.push(`  ${tsKey(e.name)}: ${e.payload === null ? 'null' : tsObject({ fields: e.payload, includes: [] })};`);
  out.push('}', 'export type EventName = keyof Events;', 'export const EVENT = {');
  for (const e of events) out.push(`  ${e.constant}: '${e.name}',`);
  out.push('} as const satisfies Record<string, EventName>;', '');

  out.push('/** The facility operations the page is granted (and the shell serves). */', 'export interface Facilities {');
  for (const [facility, ops] of Object.entries(registry.facilities)) {
    const members = Object.entries(ops).map(([op, declared]) =>
      tsMember('    ', op, tsObject(fieldsOf(declared.args, `${facility}.${op}`)), tsType(declared.result)),
    );
    const inline = `  ${tsKey(facility)}: { ${members.map((m) => m.trim().replace(/;$/, '')).join('; ')} };`;
    if (members.length === 1 && inline.length <= WIDTH) out.push(inline);
    else out.push(`  ${tsKey(facility)}: {`, ...members, '  };');
  }
  out.push('}', 'export type FacilityName = keyof Facilities;', '');
  return out.join('\n');
}

// ---- C++ ------------------------------------------------------------------

const camel = (name) => name.replace(/(^|_)([a-z])/g, (_, __, c) => c.toUpperCase());
const snake = (name) => name.replace(/[A-Z]/g, (c, i) => (i ? '_' : '') + c.toLowerCase());
const cString = (text) => JSON.stringify(text);

function record(name) {
  const declared = registry.types[name];
  if (!declared?.cpp) problem(`the type ${name} is used by a command but has no "cpp" entry`);
  const { fields } = fieldsOf(declared.fields, name);
  for (const f of fields)
    if (f.type !== 'string' || f.optional) problem(`${name}.${f.name}: the shell decodes only text members`);
  return { name, cppType: declared.cpp.type, header: declared.cpp.header, fields };
}

/** How a command's argument is held and read: its C++ type and the call that decodes it. */
function cppArgument(command, f) {
  const t = f.type;
  const read = (fn) => `args::${fn}(args, ${cString(f.name)}, command::${command})`;
  if (f.optional) {
    if (t?.nullable === 'string') return { type: 'std::optional<std::string>', read: read('optional_text') };
    problem(`${command}.${f.name}: only a text that may be null can be left out`);
  }
  if (t === 'string') return { type: 'std::string', read: read('text') };
  if (t === 'boolean') return { type: 'bool', read: read('boolean') };
  if (t === 'integer') return { type: 'std::int64_t', read: read('integer') };
  if (typeof t === 'string' && registry.types[t]) {
    const r = record(t);
    return { type: r.cppType, read: read(snake(t)), record: r };
  }
  if (t?.enum) return { type: 'std::string', read: read('text'), choices: t.enum };
  if (t?.array && registry.types[t.array] && t.each) {
    const r = record(t.array);
    return { type: `std::vector<${r.cppType}>`, read: read(`${snake(t.array)}_list`), record: r, each: t.each };
  }
  problem(`${command}.${f.name}: the shell cannot decode ${JSON.stringify(t)}`);
}

function cppPayloadParameter(event, f) {
  if (f.optional) problem(`event ${event}: payload members are always present`);
  if (f.type === 'string') return `const std::string& ${f.name}`;
  if (f.type === 'boolean') return `bool ${f.name}`;
  problem(`event ${event}.${f.name}: payloads hold text and booleans`);
}

function cppNames() {
  const out = [
    `// ${HEADER}`,
    '// The bridge\'s names: commands, events (with their payloads) and the stored',
    '// session\'s fields.',
    '#pragma once',
    '',
    '#include <array>',
    '#include <string>',
    '#include <string_view>',
    '#include <utility>',
    '#include <vector>',
    '',
    '#include <nlohmann/json.hpp>',
    '',
        `#include ${cString(record(registry.session).header)}`,
    '',
    'namespace vantro {',
    '',
    '/** The commands\' names, as the page sends them. */',
    'namespace command {',
  ];
  for (const c of commands) out.push(`inline constexpr char ${c.name}[] = ${cString(c.name)};`);
  out.push(`inline constexpr std::array<std::string_view, ${commands.length}> all{`);
  out.push(commands.map((c) => `    ${c.name},`).join('\n'), '};', '}  // namespace command', '');

  out.push('/** The events\' names, as the page listens to them, and their payloads. */', 'namespace event {');
  for (const e of events) out.push(`inline constexpr char ${e.constant}[] = ${cString(e.name)};`);
  out.push(`inline constexpr std::array<std::string_view, ${events.length}> all{`);
  out.push(events.map((e) => `    ${e.constant},`).join('\n'), '};', '');
  for (const e of events) {
    const params = (e.payload ?? []).map((f) => cppPayloadParameter(e.name, f)).join(', ');
    out.push(`inline nlohmann::ordered_json ${e.constant}_payload(${params}) {`);
    if (e.payload === null) {
      out.push('  return nullptr;');
    } else {
      out.push('  nlohmann::ordered_json payload = nlohmann::ordered_json::object();');
      for (const f of e.payload) out.push(`  payload[${cString(f.name)}] = ${f.name};`);
      out.push('  return payload;');
    }
    out.push('}');
  }
  out.push('}  // namespace event', '');

  const session = record(registry.session);
  out.push('/** The stored session\'s fields, in the order the shell stores them. */', 'namespace session_field {');
  for (const f of session.fields) out.push(`inline constexpr char ${f.name}[] = ${cString(f.name)};`);
  out.push('}  // namespace session_field', '');
  out.push(
    `inline constexpr std::array<std::pair<const char*, std::string ${session.cppType}::*>, ${session.fields.length}> stored_session_fields{{`,
  );
  for (const f of session.fields) out.push(`    {session_field::${f.name}, &${session.cppType}::${f.name}},`);
  out.push('}};');
  out.push(
    `static_assert(sizeof(${session.cppType}) == ${session.fields.length} * sizeof(std::string),`,
    `              "${session.cppType} holds exactly the fields of the registry");`,
    '',
  );
  out.push('}  // namespace vantro', '');
  return out.join('\n');
}

function cppCommands() {
  const headers = new Set();
  for (const c of commands)
    for (const f of c.fields) {
      const a = cppArgument(c.name, f);
      if (a.record) headers.add(a.record.header);
    }
  const out = [
    `// ${HEADER}`,
    '// Each command\'s arguments, their strict decoders and the command\'s handler.',
    '// The handlers are the operations in src/bridge/dispatch.cpp: a command',
    '// without one does not link.',
    '#pragma once',
    '',
    '#include <cstdint>',
    '#include <optional>',
    '#include <string>',
    '#include <vector>',
    '',
    '#include <nlohmann/json.hpp>',
    '',
    '#include "base/result.h"',
    '#include "bridge/dispatch.h"',
    '#include "bridge/registry_names.h"',
    ...[...headers].sort().map((h) => `#include ${cString(h)}`),
    '',
    'namespace vantro {',
    '',
  ];
  for (const c of commands) {
    const members = c.fields.map((f) => `  ${cppArgument(c.name, f).type} ${f.name}{};`);
    out.push(members.length ? `struct ${camel(c.name)}Args {\n${members.join('\n')}\n};` : `struct ${camel(c.name)}Args {};`);
  }
  out.push('', 'namespace args {', '');
  for (const { name, single, list } of usedRecords()) {
    const r = record(name);
    const members = r.fields.map((f) => `\`${f.name}\``).join(', ');
    if (single)
      out.push(
        `/** An object with the text members ${members} (all needed; others are ignored). */`,
        `Result<${r.cppType}> ${snake(name)}(const nlohmann::ordered_json& args, const char* key, const char* command);`,
      );
    if (list)
      out.push(
        `/** An array of objects with the text members ${members}; \`each\` names one in a failure. */`,
        `Result<std::vector<${r.cppType}>> ${snake(name)}_list(const nlohmann::ordered_json& args, const char* key,`,
        `                                                     const char* command, const char* each);`,
      );
    out.push('');
  }
  out.push('/** Each command\'s arguments: the first missing or mistyped one fails, naming itself and the command. */');
  for (const c of commands)
    out.push(`Result<${camel(c.name)}Args> ${c.name}_args(const nlohmann::ordered_json& args);`);
  out.push('', '}  // namespace args', '', '/** The operations (src/bridge/dispatch.cpp). */');
  for (const c of commands)
    out.push(`Result<nlohmann::ordered_json> handle_${c.name}(const ${camel(c.name)}Args& args, DispatchContext& context);`);
  out.push('', '}  // namespace vantro', '');
  return out.join('\n');
}

/** The record types the commands take, each as {name, single, list}: read alone, in arrays, or both. */
function usedRecords() {
  const used = new Map();
  for (const c of commands)
    for (const f of c.fields) {
      const a = cppArgument(c.name, f);
      if (!a.record) continue;
      const entry = used.get(a.record.name) ?? { name: a.record.name, single: false, list: false };
      entry[a.each ? 'list' : 'single'] = true;
      used.set(a.record.name, entry);
    }
  return [...used.values()];
}

function recordDecoder(r) {
  const out = [`Result<${r.cppType}> ${snake(r.name)}(const Json& args, const char* key, const char* command) {`];
  out.push('  auto object = args::object(args, key, command);', '  if (!object) return fail(object.error());');
  out.push(`  ${r.cppType} out;`);
  for (const f of r.fields) {
    out.push(`  auto ${f.name} = args::member_text(*object.value(), ${cString(f.name)}, key, command);`);
    out.push(`  if (!${f.name}) return fail(${f.name}.error());`);
    out.push(`  out.${f.name} = std::move(${f.name}).value();`);
  }
  out.push('  return out;', '}', '');
  return out;
}

function listDecoder(r) {
  const out = [
    `Result<std::vector<${r.cppType}>> ${snake(r.name)}_list(const Json& args, const char* key, const char* command,`,
    '                                                     const char* each) {',
    '  auto array = args::array(args, key, command);',
    '  if (!array) return fail(array.error());',
    `  std::vector<${r.cppType}> out;`,
    '  for (const Json& element : *array.value()) {',
    '    if (!element.is_object()) return args::each_not_an_object(element, each, key, command);',
    `    ${r.cppType} item;`,
  ];
  for (const f of r.fields) {
    out.push(`    auto ${f.name} = args::each_text(element, ${cString(f.name)}, each, key, command);`);
    out.push(`    if (!${f.name}) return fail(${f.name}.error());`);
    out.push(`    item.${f.name} = std::move(${f.name}).value();`);
  }
  out.push('    out.push_back(std::move(item));', '  }', '  return out;', '}', '');
  return out;
}

function cppSource() {
  const out = [
    `// ${HEADER}`,
    '#include "bridge/registry_commands.h"',
    '',
    '#include "bridge/access_policy.h"',
    '#include "bridge/bridge_args.h"',
    '',
    'namespace vantro {',
    '',
    'using Json = nlohmann::ordered_json;',
    '',
    'namespace args {',
    '',
  ];
  for (const { name, single, list } of usedRecords()) {
    const r = record(name);
    if (single) out.push(...recordDecoder(r));
    if (list) out.push(...listDecoder(r));
  }
  for (const c of commands) {
    const type = `${camel(c.name)}Args`;
    if (!c.fields.length) {
      out.push(`Result<${type}> ${c.name}_args(const Json&) { return ${type}{}; }`, '');
      continue;
    }
    out.push(`Result<${type}> ${c.name}_args(const Json& args) {`, `  ${type} out;`);
    for (const f of c.fields) {
      const a = cppArgument(c.name, f);
      const read = a.each ? a.read.replace(/\)$/, `, ${cString(a.each)})`) : a.read;
      out.push(`  auto ${f.name} = ${read};`, `  if (!${f.name}) return fail(${f.name}.error());`);
      if (a.choices) {
        const listed = a.choices.map((v) => `\\"${v}\\"`);
        const text = `${listed.slice(0, -1).join(', ')} or ${listed.at(-1)}`;
        out.push(
          `  if (${a.choices.map((v) => `${f.name}.value() != ${cString(v)}`).join(' && ')})`,
          `    return args::invalid(${cString(f.name)}, command::${c.name}, "expected ${text}");`,
        );
      }
      out.push(`  out.${f.name} = std::move(${f.name}).value();`);
    }
    out.push('  return out;', '}', '');
  }
  out.push('}  // namespace args', '', 'namespace {', '');
  out.push(
    'template <class Args>',
    'Result<Json> run(Result<Args> (*decode)(const Json&), Result<Json> (*handle)(const Args&, DispatchContext&),',
    '                 const Json& args, DispatchContext& context) {',
    '  auto decoded = decode(args);',
    '  if (!decoded) return fail(decoded.error());',
    '  return handle(decoded.value(), context);',
    '}',
    '',
    '}  // namespace',
    '',
    'std::optional<Result<Json>> dispatch_command(const std::string& name, const Json& args, const std::string&,',
    '                                             DispatchContext& context) {',
  );
  for (const c of commands)
    out.push(`  if (name == command::${c.name}) return run(args::${c.name}_args, handle_${c.name}, args, context);`);
  out.push('  return std::nullopt;', '}', '');
  out.push('std::vector<Grant> registry_grants() {', `  Grant grant{${cString(registry.window)}, {}};`);
  for (const [facility, ops] of Object.entries(registry.facilities))
    out.push(`  grant.facilities[${cString(facility)}] = {${Object.keys(ops).map(cString).join(', ')}};`);
  out.push('  return {grant};', '}', '', '}  // namespace vantro', '');
  return out.join('\n');
}

// ---- command line -----------------------------------------------------------

const argv = process.argv.slice(2);
if (!argv.length || argv.length % 2) {
  console.error('usage: generate.mjs [--ts <file>] [--cpp <dir>]');
  process.exit(2);
}
for (let i = 0; i < argv.length; i += 2) {
  const [flag, target] = [argv[i], argv[i + 1]];
  if (flag === '--ts') {
    write(target, typescript());
  } else if (flag === '--cpp') {
    write(join(target, 'bridge', 'registry_names.h'), cppNames());
    write(join(target, 'bridge', 'registry_commands.h'), cppCommands());
    write(join(target, 'bridge', 'registry.cpp'), cppSource());
  } else {
    console.error(`generate.mjs: unknown option ${flag}`);
    process.exit(2);
  }
}
