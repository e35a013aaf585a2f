// SPDX-License-Identifier: MIT
// Makes an assembly that Mono's compiler built against its own class library
// (mscorlib, System, System.Core) into a .NET Standard one: every type it
// uses is taken from netstandard instead, as a .NET Standard reference
// assembly would have it, and the target framework is stamped on it. mcs
// cannot compile against a netstandard facade itself (it looks for System.Object
// in an assembly it can see), so this is the step Roslyn's reference assemblies
// do for an SDK project.
//
// mcs binds calls against Mono's own class library, which has members that
// .NET Standard lacks (string.Split(char) is .NET Core's). So every type and
// every member the assembly uses must be found through the given facade and
// the reference assemblies beside it, and nowhere else; anything missing is
// an error, as the assembly would fail on .NET Framework or .NET 6 with a
// MissingMethodException otherwise.
//
// mono Retarget.exe IN.dll OUT.dll FACADE.dll
//   FACADE is the netstandard.dll whose version (2.0 or 2.1) is the target,
//   in a directory of reference assemblies (Mono's 4.7.1-api/Facades for 2.0:
//   the .NET Framework that carries netstandard 2.0).
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using Mono.Cecil;

static class Retarget
{
    static readonly byte[] NetstandardToken = { 0xcc, 0x7b, 0x13, 0xff, 0xcd, 0x2d, 0xdd, 0x51 };

    static int Main(string[] args)
    {
        if (args.Length != 3)
        {
            Console.Error.WriteLine("usage: Retarget.exe IN.dll OUT.dll NETSTANDARD-FACADE.dll");
            return 2;
        }
        string facadePath = Path.GetFullPath(args[2]);
        var references = new ReferenceResolver(Path.GetDirectoryName(facadePath),
                                               Path.GetDirectoryName(Path.GetDirectoryName(facadePath)));
        AssemblyDefinition facade = references.Resolve(AssemblyNameReference.Parse("netstandard"));
        Version version = facade.Name.Version;

        AssemblyDefinition assembly = AssemblyDefinition.ReadAssembly(args[0],
            new ReaderParameters { AssemblyResolver = references });
        ModuleDefinition module = assembly.MainModule;
        var netstandard = new AssemblyNameReference("netstandard", new Version(version.Major, version.Minor, 0, 0))
        {
            PublicKeyToken = NetstandardToken
        };
        module.AssemblyReferences.Add(netstandard);
        foreach (TypeReference type in module.GetTypeReferences())
        {
            if (!type.IsNested && type.Scope is AssemblyNameReference) type.Scope = netstandard;
        }
        foreach (AssemblyNameReference old in module.AssemblyReferences.Where(r => r != netstandard).ToList())
            module.AssemblyReferences.Remove(old);

        List<string> missing = Unresolved(module);
        if (missing.Count > 0)
        {
            Console.Error.WriteLine("Retarget: netstandard " + version.ToString(2) + " has no " +
                                    string.Join(", ", missing));
            return 1;
        }
        StampTargetFramework(assembly, netstandard, version);
        assembly.Write(args[1]);
        return 0;
    }

    // The types and members that do not resolve through netstandard.
    static List<string> Unresolved(ModuleDefinition module)
    {
        var missing = new List<string>();
        foreach (TypeReference type in module.GetTypeReferences())
        {
            if (Resolves(() => type.Resolve())) continue;
            missing.Add(type.FullName);
        }
        foreach (MemberReference member in module.GetMemberReferences())
        {
            if (Resolves(() => member.Resolve())) continue;
            missing.Add(member.FullName);
        }
        return missing.Distinct().OrderBy(m => m, StringComparer.Ordinal).ToList();
    }

    static bool Resolves(Func<IMemberDefinition> resolve)
    {
        try { return resolve() != null; }
        catch (AssemblyResolutionException) { return false; }
    }

    // [assembly: TargetFramework(".NETStandard,Version=v2.0")], which NuGet and the
    // .NET SDK read to tell what the assembly was built for.
    static void StampTargetFramework(AssemblyDefinition assembly, AssemblyNameReference netstandard, Version version)
    {
        ModuleDefinition module = assembly.MainModule;
        // The type system's types, not new references: only those carry the
        // element types that an attribute's arguments are written with.
        TypeReference voidType = module.TypeSystem.Void, stringType = module.TypeSystem.String;
        var attribute = new TypeReference("System.Runtime.Versioning", "TargetFrameworkAttribute", module, netstandard);
        var ctor = new MethodReference(".ctor", voidType, attribute) { HasThis = true };
        ctor.Parameters.Add(new ParameterDefinition(stringType));
        var stamp = new CustomAttribute(ctor);
        stamp.ConstructorArguments.Add(new CustomAttributeArgument(stringType,
            ".NETStandard,Version=v" + version.ToString(2)));
        stamp.Properties.Add(new CustomAttributeNamedArgument("FrameworkDisplayName",
            new CustomAttributeArgument(stringType, "")));
        assembly.CustomAttributes.Add(stamp);
    }

    // Finds assemblies in the given directories only: never the running Mono's
    // own class library or its GAC, whose members are not the target's.
    sealed class ReferenceResolver : IAssemblyResolver
    {
        private readonly string[] directories;
        private readonly Dictionary<string, AssemblyDefinition> loaded = new Dictionary<string, AssemblyDefinition>();

        public ReferenceResolver(params string[] directories) { this.directories = directories; }

        public AssemblyDefinition Resolve(AssemblyNameReference name)
        {
            return Resolve(name, new ReaderParameters { AssemblyResolver = this });
        }

        public AssemblyDefinition Resolve(AssemblyNameReference name, ReaderParameters parameters)
        {
            AssemblyDefinition found;
            if (loaded.TryGetValue(name.Name, out found)) return found;
            foreach (string dir in directories)
            {
                string path = Path.Combine(dir, name.Name + ".dll");
                if (!File.Exists(path)) continue;
                found = AssemblyDefinition.ReadAssembly(path, new ReaderParameters { AssemblyResolver = this });
                loaded[name.Name] = found;
                return found;
            }
            throw new AssemblyResolutionException(name);
        }

        public void Dispose()
        {
            foreach (AssemblyDefinition a in loaded.Values) a.Dispose();
        }
    }
}
