#!/usr/bin/env node
// Writes the bridge's code from its registry (bridge.json beside this file):
//   --ts <file>   the panel's types of commands, events, the session and the
//                 granted facility operations;
//   --cpp <dir>   the shell's names (commands, events and their payloads,
//                 the shared types, the transport) in <dir>/registry/names.h,
//                 which needs nothing of the shell; the argument structs and
//                 strict decoders of commands and facility operations, the
//                 handlers' declarations, the facilities' interfaces, the
//                 dispatch tables and the access policy in
//                 <dir>/bridge/registry_commands.h, registry_facilities.h and
//                 registry.cpp.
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
    if (type === 'integer' || type === 'count') return 'number';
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
  out.push('/** How the page\'s messages reach the shell and its events reach the page. */', 'export const TRANSPORT = {');
  for (const [key, { value, doc }] of Object.entries(registry.transport)) out.push(`  /** ${doc} */`, `  ${key}: '${value}',`);
  out.push('} as const;', '');
  for (const [name, declared] of Object.entries(registry.types)) {
    if (declared.doc) out.push(`/** ${declared.doc} */`);
    if (declared.enum || declared.type) {
      out.push(`export type ${name} = ${tsType(declared.enum ? { enum: declared.enum } : declared.type)};`, '');
      continue;
    }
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

/** A named type with a C++ counterpart: {name, cppType, fields} for records, {name, cppType, choices} for enums. */
function cppNamed(name) {
  const declared = registry.types[name];
  if (!declared?.cpp) problem(`the type ${name} is used by the shell but has no "cpp" entry`);
  if (declared.enum) return { name, cppType: declared.cpp.type, choices: declared.enum, doc: declared.doc };
  const { fields } = fieldsOf(declared.fields, name);
  for (const f of fields)
    if (f.type !== 'string' || f.optional) problem(`${name}.${f.name}: the shell decodes only text members`);
  return { name, cppType: declared.cpp.type, fields, doc: declared.doc };
}

const cppTypes = Object.keys(registry.types)
  .filter((name) => registry.types[name].cpp)
  .map(cppNamed);

/** "expected \"a\", \"b\" or \"c\"" for a choice of texts, escaped for a C++ string. */
function expectedChoices(choices) {
  const listed = choices.map((v) => `\\"${v}\\"`);
  return `expected ${listed.slice(0, -1).join(', ')} or ${listed.at(-1)}`;
}

/**
 * How an argument of a call (a command, or a facility operation "facility.op")
 * is held and read: its C++ type and the reader's name and extra arguments.
 */
function cppArgument(call, f) {
  const t = f.type;
  const reader = (fn, extra = '') => ({ fn, extra });
  if (f.optional) {
    if (t?.nullable === 'string') return { type: 'std::optional<std::string>', ...reader('optional_text') };
    if (t === 'unknown') return { type: 'nlohmann::ordered_json', ...reader('value') };
    problem(`${call}.${f.name}: only a text that may be null, or any value, can be left out`);
  }
  if (t?.nullable === 'string') return { type: 'std::optional<std::string>', ...reader('optional_text') };
  if (t === 'string' || t === 'EventName') return { type: 'std::string', ...reader('text') };
  if (t === 'boolean') return { type: 'bool', ...reader('boolean') };
  if (t === 'integer') return { type: 'std::int64_t', ...reader('integer') };
  if (t === 'count') return { type: 'std::uint64_t', ...reader('count') };
  if (t === 'number') return { type: 'double', ...reader('number') };
  if (t?.array?.tuple?.length === 2 && t.array.tuple.every((e) => e === 'string'))
    return { type: 'std::vector<std::pair<std::string, std::string>>', ...reader('text_pairs') };
  const alias = typeof t === 'string' ? registry.types[t]?.type : undefined;
  if (alias) return cppArgument(call, { ...f, type: alias });
  if (typeof t === 'string' && registry.types[t]) {
    const named = cppNamed(t);
    return { type: named.cppType, ...reader(snake(t)), named };
  }
  if (t?.array && registry.types[t.array] && t.each) {
    const named = cppNamed(t.array);
    return { type: `std::vector<${named.cppType}>`, ...reader(`${snake(t.array)}_list`, `, ${cString(t.each)}`), named, each: t.each };
  }
  problem(`${call}.${f.name}: the shell cannot decode ${JSON.stringify(t)}`);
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
    '// The bridge\'s names and shared types: the transport, commands, events (with',
    '// their payloads), the types the shell keeps and the stored session\'s fields.',
    '// It needs nothing of the shell, so every part of it may include it.',
    '#pragma once',
    '',
    '#include <array>',
    '#include <optional>',
    '#include <string>',
    '#include <string_view>',
    '#include <utility>',
    '#include <vector>',
    '',
    '#include <nlohmann/json.hpp>',
    '',
    'namespace vantro {',
    '',
    '/** How the page\'s messages reach the shell and its events reach the page. */',
    'namespace transport {',
  ];
  for (const [key, { value, doc }] of Object.entries(registry.transport))
    out.push(`/** ${doc} */`, `inline constexpr char ${snake(key)}[] = ${cString(value)};`);
  out.push('}  // namespace transport', '');

  for (const named of cppTypes) {
    if (named.doc) out.push(`/** ${named.doc} */`);
    if (named.choices) {
      const fn = snake(named.name);
      out.push(`enum class ${named.cppType} { ${named.choices.join(', ')} };`, '');
      out.push(`/** The ${named.cppType} as the page names it. */`, `inline const char* ${fn}_name(${named.cppType} value) {`);
      out.push('  switch (value) {');
      for (const c of named.choices) out.push(`    case ${named.cppType}::${c}:`, `      return ${cString(c)};`);
      out.push('  }', `  return ${cString(named.choices[0])};`, '}', '');
      out.push(`/** The ${named.cppType} named \`name\`; nullopt for any other text. */`);
      out.push(`inline std::optional<${named.cppType}> ${fn}_from_name(std::string_view name) {`);
      for (const c of named.choices) out.push(`  if (name == ${cString(c)}) return ${named.cppType}::${c};`);
      out.push('  return std::nullopt;', '}', '');
      continue;
    }
    out.push(`struct ${named.cppType} {`);
    for (const f of named.fields) out.push(`  std::string ${f.name};`);
    out.push('', `  friend bool operator==(const ${named.cppType}&, const ${named.cppType}&) = default;`, '};', '');
  }

  out.push('/** The commands\' names, as the page sends them. */', 'namespace command {');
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

  const session = cppNamed(registry.session);
  out.push('/** The stored session\'s fields, in the order the shell stores them. */', 'namespace session_field {');
  for (const f of session.fields) out.push(`inline constexpr char ${f.name}[] = ${cString(f.name)};`);
  out.push('}  // namespace session_field', '');
  out.push(
    `inline constexpr std::array<std::pair<const char*, std::string ${session.cppType}::*>, ${session.fields.length}> stored_session_fields{{`,
  );
  for (const f of session.fields) out.push(`    {session_field::${f.name}, &${session.cppType}::${f.name}},`);
  out.push('}};', '');
  out.push('}  // namespace vantro', '');
  return out.join('\n');
}

const facilities = Object.entries(registry.facilities).map(([name, ops]) => ({
  name,
  interfaceName: `${camel(name)}Operations`,
  ops: Object.entries(ops).map(([op, declared]) => {
    const { fields, includes } = fieldsOf(declared.args, `${name}.${op}`);
    const all = [...fields];
    for (const type of includes) all.push(...fieldsOf(registry.types[type].fields, type).fields);
    return { op, call: `${name}.${op}`, method: snake(op), argsType: `${camel(name)}${camel(op)}Args`, fields: all };
  }),
}));

const structOf = (type, call, fields) => {
  const members = fields.map((f) => `  ${cppArgument(call, f).type} ${f.name}{};`);
  return members.length ? `struct ${type} {\n${members.join('\n')}\n};` : `struct ${type} {};`;
};

function cppCommands() {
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
    '#include "registry/names.h"',
    '',
    'namespace vantro {',
    '',
  ];
  for (const c of commands) out.push(structOf(`${camel(c.name)}Args`, c.name, c.fields));
  out.push('', 'namespace args {', '');
  for (const { named, single, list } of usedNamedTypes()) {
    if (named.choices) {
      out.push(
        `/** A text naming a ${named.cppType}. */`,
        `Result<${named.cppType}> ${snake(named.name)}(const nlohmann::ordered_json& args, const char* key, const char* call);`,
        '',
      );
      continue;
    }
    const members = named.fields.map((f) => `\`${f.name}\``).join(', ');
    if (single)
      out.push(
        `/** An object with the text members ${members} (all needed; others are ignored). */`,
        `Result<${named.cppType}> ${snake(named.name)}(const nlohmann::ordered_json& args, const char* key, const char* call);`,
      );
    if (list)
      out.push(
        `/** An array of objects with the text members ${members}; \`each\` names one in a failure. */`,
        `Result<std::vector<${named.cppType}>> ${snake(named.name)}_list(const nlohmann::ordered_json& args, const char* key,`,
        `                                                     const char* call, const char* each);`,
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

function cppFacilities() {
  const out = [
    `// ${HEADER}`,
    '// The facilities the page is granted: each operation\'s arguments and strict',
    '// decoder, each facility\'s interface (one method per operation, which',
    '// answers through its reply, now or later, on the UI thread) and the call',
    '// that serves a facility on the bridge through such an interface.',
    '#pragma once',
    '',
    '#include <cstdint>',
    '#include <optional>',
    '#include <string>',
    '#include <utility>',
    '#include <vector>',
    '',
    '#include <nlohmann/json.hpp>',
    '',
    '#include "base/result.h"',
    '#include "bridge/bridge.h"',
    '',
    'namespace vantro {',
    '',
  ];
  for (const f of facilities) {
    for (const o of f.ops) out.push(structOf(o.argsType, o.call, o.fields));
    out.push('');
    out.push(`/** The facility "${f.name}". */`, `class ${f.interfaceName} {`, ' public:', `  virtual ~${f.interfaceName}() = default;`);
    for (const o of f.ops) out.push(`  /** ${cString(o.call).slice(1, -1)} */`, `  virtual void ${o.method}(const ${o.argsType}& args, Bridge::Reply reply) = 0;`);
    out.push('};', '');
    out.push(`/** Serves "${f.name}" on \`bridge\` through \`operations\`, which outlive the bridge. */`);
    out.push(`void serve_${snake(f.name)}(Bridge& bridge, ${f.interfaceName}& operations);`, '');
  }
  out.push('namespace args {', '', '/** Each operation\'s arguments: the first missing or mistyped one fails, naming itself and the operation. */');
  for (const f of facilities)
    for (const o of f.ops) out.push(`Result<${o.argsType}> ${snake(f.name)}_${o.method}_args(const nlohmann::ordered_json& args);`);
  out.push('', '}  // namespace args', '', '}  // namespace vantro', '');
  return out.join('\n');
}

/** The named types the commands take, each as {named, single, list}: read alone, in arrays, or both. */
function usedNamedTypes() {
  const used = new Map();
  for (const c of commands)
    for (const f of c.fields) {
      const a = cppArgument(c.name, f);
      if (!a.named) continue;
      const entry = used.get(a.named.name) ?? { named: a.named, single: false, list: false };
      entry[a.each ? 'list' : 'single'] = true;
      used.set(a.named.name, entry);
    }
  return [...used.values()];
}

function enumDecoder(named) {
  const fn = snake(named.name);
  return [
    `Result<${named.cppType}> ${fn}(const Json& args, const char* key, const char* call) {`,
    '  auto name = args::text(args, key, call);',
    '  if (!name) return fail(name.error());',
    `  auto value = ${fn}_from_name(name.value());`,
    `  if (!value) return args::invalid(key, call, "${expectedChoices(named.choices)}");`,
    '  return *value;',
    '}',
    '',
  ];
}

function recordDecoder(r) {
  const out = [`Result<${r.cppType}> ${snake(r.name)}(const Json& args, const char* key, const char* call) {`];
  out.push('  auto object = args::object(args, key, call);', '  if (!object) return fail(object.error());');
  out.push(`  ${r.cppType} out;`);
  for (const f of r.fields) {
    out.push(`  auto ${f.name} = args::member_text(*object.value(), ${cString(f.name)}, key, call);`);
    out.push(`  if (!${f.name}) return fail(${f.name}.error());`);
    out.push(`  out.${f.name} = std::move(${f.name}).value();`);
  }
  out.push('  return out;', '}', '');
  return out;
}

function listDecoder(r) {
  const out = [
    `Result<std::vector<${r.cppType}>> ${snake(r.name)}_list(const Json& args, const char* key, const char* call,`,
    '                                                     const char* each) {',
    '  auto array = args::array(args, key, call);',
    '  if (!array) return fail(array.error());',
    `  std::vector<${r.cppType}> out;`,
    '  for (const Json& element : *array.value()) {',
    '    if (!element.is_object()) return args::each_not_an_object(element, each, key, call);',
    `    ${r.cppType} item;`,
  ];
  for (const f of r.fields) {
    out.push(`    auto ${f.name} = args::each_text(element, ${cString(f.name)}, each, key, call);`);
    out.push(`    if (!${f.name}) return fail(${f.name}.error());`);
    out.push(`    item.${f.name} = std::move(${f.name}).value();`);
  }
  out.push('    out.push_back(std::move(item));', '  }', '  return out;', '}', '');
  return out;
}

/** The decoder of one call's arguments, named `fn`, filling `type` from `fields`. */
function argsDecoder(fn, type, call, callName, fields) {
  if (!fields.length) return [`Result<${type}> ${fn}(const Json&) { return ${type}{}; }`, ''];
  const out = [`Result<${type}> ${fn}(const Json& args) {`, `  ${type} out;`];
  for (const f of fields) {
    const a = cppArgument(call, f);
    out.push(
      `  auto ${f.name} = args::${a.fn}(args, ${cString(f.name)}, ${callName}${a.extra});`,
      `  if (!${f.name}) return fail(${f.name}.error());`,
      `  out.${f.name} = std::move(${f.name}).value();`,
    );
  }
  out.push('  return out;', '}', '');
  return out;
}

function cppSource() {
  const out = [
    `// ${HEADER}`,
    '#include "bridge/registry_commands.h"',
    '#include "bridge/registry_facilities.h"',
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
  for (const { named, single, list } of usedNamedTypes()) {
    if (named.choices) {
      out.push(...enumDecoder(named));
      continue;
    }
    if (single) out.push(...recordDecoder(named));
    if (list) out.push(...listDecoder(named));
  }
  for (const c of commands) out.push(...argsDecoder(`${c.name}_args`, `${camel(c.name)}Args`, c.name, `command::${c.name}`, c.fields));
  for (const f of facilities)
    for (const o of f.ops)
      out.push(...argsDecoder(`${snake(f.name)}_${o.method}_args`, o.argsType, o.call, cString(o.call), o.fields));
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
    '/** Decodes, then hands the arguments and the reply to the operation; a decoding failure answers at once. */',
    'template <class Args, class Operation>',
    'void serve(Result<Args> (*decode)(const Json&), const Json& args, Bridge::Reply& reply, Operation operation) {',
    '  auto decoded = decode(args);',
    '  if (!decoded) return reply(fail(decoded.error()));',
    '  operation(decoded.value(), std::move(reply));',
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
  for (const f of facilities) {
    out.push(`void serve_${snake(f.name)}(Bridge& bridge, ${f.interfaceName}& operations) {`);
    out.push(`  bridge.add_facility(${cString(f.name)}, [&operations](const std::string& op, const Json& args, Bridge::Reply reply) {`);
    for (const o of f.ops) {
      out.push(`    if (op == ${cString(o.op)})`);
      out.push(`      return serve(args::${snake(f.name)}_${o.method}_args, args, reply,`);
      out.push(`                   [&operations](const ${o.argsType}& a, Bridge::Reply r) { operations.${o.method}(a, std::move(r)); });`);
    }
    out.push(`    reply(fail("unknown ${f.name} operation \`" + op + "\`"));`, '  });', '}', '');
  }
  out.push('std::vector<Grant> registry_grants() {', '  Grant grant{transport::window, {}};');
  for (const f of facilities)
    out.push(`  grant.facilities[${cString(f.name)}] = {${f.ops.map((o) => cString(o.op)).join(', ')}};`);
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
    write(join(target, 'registry', 'names.h'), cppNames());
    write(join(target, 'bridge', 'registry_commands.h'), cppCommands());
    write(join(target, 'bridge', 'registry_facilities.h'), cppFacilities());
    write(join(target, 'bridge', 'registry.cpp'), cppSource());
  } else {
    console.error(`generate.mjs: unknown option ${flag}`);
    process.exit(2);
  }
}
