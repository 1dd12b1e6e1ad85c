-- Makes qvctl's help texts from its manual page (docs/qvctl.md), so that "qvctl --help",
-- "qvctl COMMAND --help" and "man qvctl" say the same: a pandoc filter that writes a C++ header
-- (the path in the metadata field "header") and leaves pandoc's own output empty.
--
--   pandoc -f markdown-smart -t plain --lua-filter qvctl_help.lua -M header=OUT.h qvctl.md
--
-- The general help is the synopsis, the first paragraph of the description, the options of
-- every command, the commands' synopses and the sections ROWS FILE, EXIT STATUS and
-- ENVIRONMENT; a command's help is its section under COMMANDS. With each text go the option
-- names its definition lists document, which a test compares with the options qvctl declares.

local columns = 78

local function plain(blocks)
  local text = pandoc.write(pandoc.Pandoc(blocks), 'plain', {columns = columns})
  return (text:gsub('%s+$', ''))
end

-- The top-level sections by title, and the level-2 sections under COMMANDS in order.
local function split(blocks)
  local sections, commands = {}, {}
  local current, command
  for _, b in ipairs(blocks) do
    if b.t == 'Header' and b.level == 1 then
      current = pandoc.utils.stringify(b.content)
      sections[current] = pandoc.List()
      command = nil
    elseif b.t == 'Header' and b.level == 2 and current == 'COMMANDS' then
      command = {name = pandoc.utils.stringify(b.content), blocks = pandoc.List()}
      table.insert(commands, command)
    elseif command then
      command.blocks:insert(b)
    elseif current then
      sections[current]:insert(b)
    end
  end
  return sections, commands
end

-- "--name" and "-o" of every term of the definition lists in Blocks.
local function documented_options(blocks)
  local names, seen = {}, {}
  for _, b in ipairs(blocks) do
    if b.t == 'DefinitionList' then
      for _, item in ipairs(b.content) do
        for _, inline in ipairs(item[1]) do
          if inline.t == 'Code' then
            local name = inline.text:match('^(%-%-?[%w][%w-]*)')
            if name and not seen[name] then
              seen[name] = true
              table.insert(names, name)
            end
          end
        end
      end
    end
  end
  return table.concat(names, ' ')
end

-- A synopsis line broken between its arguments (never inside "[...]") to fit the columns,
-- each line after the first indented by Indent spaces more than Lead.
local function wrap(line, lead, indent)
  local words, depth, word = {}, 0, ''
  for ch in line:gmatch('.') do
    if ch == ' ' and depth == 0 then
      table.insert(words, word)
      word = ''
    else
      if ch == '[' then depth = depth + 1 elseif ch == ']' then depth = depth - 1 end
      word = word .. ch
    end
  end
  table.insert(words, word)
  local lines, current = {}, lead .. words[1]
  for i = 2, #words do
    if #current + 1 + #words[i] > columns then
      table.insert(lines, current)
      current = string.rep(' ', #lead + indent) .. words[i]
    else
      current = current .. ' ' .. words[i]
    end
  end
  table.insert(lines, current)
  return table.concat(lines, '\n')
end

-- The lines of a synopsis paragraph.
local function synopsis_lines(para)
  local lines = {}
  for line in (pandoc.write(pandoc.Pandoc({para}), 'plain', {columns = 10000}) .. '\n'):gmatch('(.-)\n') do
    if line ~= '' then table.insert(lines, line) end
  end
  return lines
end

-- "Usage: " before the synopsis' first line, its other lines aligned under it.
local function usage(synopsis)
  local out = {}
  for _, line in ipairs(synopsis_lines(synopsis)) do
    table.insert(out, wrap(line, #out == 0 and 'Usage: ' or '       ', 4))
  end
  return table.concat(out, '\n')
end

local function literal(text)
  assert(not text:find(')qvhelp"', 1, true), 'the help text holds the literal\'s end')
  return 'R"qvhelp(' .. text .. ')qvhelp"'
end

local function section_text(title, blocks)
  return title .. ':\n' .. plain(blocks)
end

function Pandoc(doc)
  local sections, commands = split(doc.blocks)
  local description = sections['DESCRIPTION']

  local overview = {usage(sections['SYNOPSIS'][1]), plain({description[1]}),
                    section_text('Options', sections['OPTIONS'])}
  local list = {'Commands (qvctl COMMAND --help describes each):'}
  for _, c in ipairs(commands) do
    for _, line in ipairs(synopsis_lines(c.blocks[1])) do
      table.insert(list, wrap(line, '  ', 4))
    end
  end
  table.insert(overview, table.concat(list, '\n'))
  for _, title in ipairs({'ROWS FILE', 'EXIT STATUS', 'ENVIRONMENT'}) do
    local name = title:sub(1, 1) .. title:sub(2):lower()
    table.insert(overview, section_text(name, sections[title]))
  end

  local out = {
    '// Generated at build time from docs/qvctl.md by cmake/qvctl_help.lua: edit the page.',
    '#pragma once', '', 'namespace qvcal::cli::generated {', '',
    'struct TCommandHelp {', '  const char* Name;', '  const char* Text;',
    '  const char* Options;  // the option names documented, separated by spaces', '};', '',
    'inline constexpr const char* kHelp = ' .. literal(table.concat(overview, '\n\n') .. '\n') .. ';',
    '', 'inline constexpr const char* kGlobalOptions = "' .. documented_options(sections['OPTIONS']) .. '";',
    '', 'inline constexpr TCommandHelp kCommandHelp[] = {'}
  for _, c in ipairs(commands) do
    local rest = pandoc.List()
    for i = 2, #c.blocks do rest:insert(c.blocks[i]) end
    local text = usage(c.blocks[1]) .. '\n\n' .. plain(rest) ..
                 '\n\nGlobal options: --port, --json, --timeout-s, --trace (see qvctl --help).\n'
    table.insert(out, '    {"' .. c.name .. '", ' .. literal(text) .. ', "' ..
                      documented_options(c.blocks) .. '"},')
  end
  table.insert(out, '};')
  table.insert(out, '')
  table.insert(out, '}  // namespace qvcal::cli::generated')

  local path = doc.meta.header and pandoc.utils.stringify(doc.meta.header)
  assert(path, 'no -M header=FILE given')
  local file = assert(io.open(path, 'w'))
  file:write(table.concat(out, '\n') .. '\n')
  file:close()
  return pandoc.Pandoc({})
end
